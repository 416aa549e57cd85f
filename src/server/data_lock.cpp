#include "server/data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace server {

namespace {

namespace fs = std::filesystem;

// An exclusive lock on the data file's current inode; -1 when there is no file yet, -2 when
// another program holds it.
int lock_data(const fs::path& data, std::string& error) {
  const int fd = ::open(data.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno != ENOENT) error = "cannot open " + data.string() + ": " + std::strerror(errno);
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    if (e != EWOULDBLOCK) error = "cannot lock " + data.string() + ": " + std::strerror(e);
    return -2;
  }
  return fd;
}

}  // namespace

util::Result<std::unique_ptr<DataLock>> DataLock::take(const fs::path& given) {
  std::error_code ec;
  const fs::path folder = given.parent_path();
  if (!folder.empty() && !fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) return util::err("cannot make " + folder.string() + ": " + ec.message());
    fs::permissions(folder, fs::perms::owner_all, ec);
  }
  // Symbolic links in the folders and the file's own name resolve to what they name.
  const fs::path data = fs::weakly_canonical(fs::absolute(given, ec), ec);
  if (ec) return util::err("cannot resolve " + given.string() + ": " + ec.message());
  const std::string path = data.string() + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return util::err("cannot open " + path + ": " + std::strerror(errno));
  const std::string in_use = given.string() + " is in use by a running server";
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return util::err(in_use);
    return util::err("cannot lock " + path + ": " + std::strerror(e));
  }
  std::unique_ptr<DataLock> lock(new DataLock(data, fd));
  // A hard link gives the same file another name, and so another lock file: the file itself
  // is locked as well.
  std::string error;
  lock->first_fd_ = lock_data(data, error);
  if (!error.empty()) return util::err(error);
  if (lock->first_fd_ == -2) return util::err(in_use);
  return lock;
}

void DataLock::follow() {
  std::string error;
  const int fd = lock_data(path_, error);
  if (fd < 0) return;  // the old lock stays; the lock file still keeps out other names
  if (first_fd_ < 0) {
    first_fd_ = fd;
    return;
  }
  if (data_fd_ >= 0) ::close(data_fd_);
  data_fd_ = fd;
}

DataLock::~DataLock() {
  if (first_fd_ >= 0) ::close(first_fd_);
  if (data_fd_ >= 0) ::close(data_fd_);
  ::close(fd_);
}

}  // namespace server

#include "server/data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
  std::vector<fs::path> made;  // the folders this call makes, the deepest first
  for (fs::path f = folder; !f.empty() && !fs::exists(f, ec); f = f.parent_path()) {
    made.push_back(f);
    if (f == f.parent_path()) break;
  }
  if (!made.empty()) {
    fs::create_directories(folder, ec);
    if (ec) return util::err("cannot make " + folder.string() + ": " + ec.message());
    fs::permissions(folder, fs::perms::owner_all, ec);
  }
  // Symbolic links in the folders and the file's own name resolve to what they name.
  const fs::path data = fs::weakly_canonical(fs::absolute(given, ec), ec);
  if (ec) return util::err("cannot resolve " + given.string() + ": " + ec.message());
  const std::string path = data.string() + ".lock";
  const std::string in_use = given.string() + " is in use by a running server";
  // A program that gave up removes the lock file while it holds the lock, so a lock taken on a
  // file that is no longer at the path is taken again on the new one.
  while (true) {
    bool created = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
      created = false;
      fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) continue;
    }
    if (fd < 0) return util::err("cannot open " + path + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK) return util::err(in_use);
      return util::err("cannot lock " + path + ": " + std::strerror(e));
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
      ::close(fd);
      continue;
    }
    std::unique_ptr<DataLock> lock(new DataLock(data, fd));
    lock->made_file_ = created;
    lock->made_folders_ = std::move(made);
    // A hard link gives the same file another name, and so another lock file: the file itself
    // is locked as well.
    std::string error;
    lock->first_fd_ = lock_data(data, error);
    if (!error.empty() || lock->first_fd_ == -2) {
      lock->abandon();
      return util::err(error.empty() ? in_use : error);
    }
    return lock;
  }
}

void DataLock::abandon() {
  if (fd_ < 0) return;
  if (made_file_) ::unlink((path_.string() + ".lock").c_str());
  for (const fs::path& f : made_folders_) ::rmdir(f.c_str());  // only when empty
  if (first_fd_ >= 0) ::close(first_fd_);
  if (data_fd_ >= 0) ::close(data_fd_);
  first_fd_ = data_fd_ = -1;
  ::close(fd_);
  fd_ = -1;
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
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace server

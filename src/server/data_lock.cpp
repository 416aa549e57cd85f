#include "server/data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace server {

util::Result<std::unique_ptr<DataLock>> DataLock::take(const std::filesystem::path& data) {
  const std::filesystem::path folder = data.parent_path();
  std::error_code ec;
  std::vector<std::filesystem::path> made;
  for (std::filesystem::path f = folder; !f.empty() && !std::filesystem::exists(f, ec); f = f.parent_path()) {
    made.push_back(f);
    if (f == f.parent_path()) break;
  }
  if (!made.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return util::err("cannot make " + folder.string() + ": " + ec.message());
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
  const std::string path = data.string() + ".lock";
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
      if (e == EWOULDBLOCK) return util::err(data.string() + " is in use by a running server");
      return util::err("cannot lock " + path + ": " + std::strerror(e));
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
      ::close(fd);
      continue;
    }
    std::unique_ptr<DataLock> lock(new DataLock(fd, path));
    lock->made_file_ = created;
    lock->made_folders_ = std::move(made);
    return lock;
  }
}

void DataLock::abandon() {
  if (fd_ < 0) return;
  if (made_file_) ::unlink(path_.c_str());
  for (const std::filesystem::path& f : made_folders_) ::rmdir(f.c_str());  // only when empty
  ::close(fd_);
  fd_ = -1;
}

DataLock::~DataLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace server

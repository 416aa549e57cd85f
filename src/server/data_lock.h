#pragma once
// One program at a time per data file: a running server, or `add-owner` changing the file,
// holds an exclusive lock on "{FILE}.lock" beside it. The lock goes with the process, so a
// killed server leaves nothing to clean up.
#include <filesystem>
#include <memory>

#include "util/result.h"

namespace server {

class DataLock {
 public:
  // Takes the lock without waiting; the error says when another program holds it.
  static util::Result<std::unique_ptr<DataLock>> take(const std::filesystem::path& data);
  ~DataLock();
  DataLock(const DataLock&) = delete;
  DataLock& operator=(const DataLock&) = delete;

 private:
  explicit DataLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace server

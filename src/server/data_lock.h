#pragma once
// One program at a time per data file: a running server, or `add-owner` changing the file,
// holds an exclusive lock on "{FILE}.lock" beside it. The lock goes with the process, so a
// killed server leaves nothing to clean up.
#include <filesystem>
#include <memory>
#include <vector>

#include "util/result.h"

namespace server {

class DataLock {
 public:
  // Takes the lock without waiting; the error says when another program holds it. The data
  // file's folder is made when it is missing.
  static util::Result<std::unique_ptr<DataLock>> take(const std::filesystem::path& data);
  ~DataLock();
  DataLock(const DataLock&) = delete;
  DataLock& operator=(const DataLock&) = delete;

  // For a program that gives up before it has started: removes the lock file, when taking the
  // lock made it, and the folders taking it made, when they are empty, then lets go.
  void abandon();

 private:
  DataLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
  bool made_file_ = false;
  std::vector<std::filesystem::path> made_folders_;  // the deepest first
};

}  // namespace server

#pragma once
// One program at a time per data file: a running server, or `add-owner` changing the file,
// holds an exclusive lock on "{FILE}.lock" beside the file's resolved path, and one on the data
// file itself. The lock goes with the process, so a killed server leaves nothing to clean up.
// Locks follow the file, not the name given: a symbolic link resolves to the file it names, a
// hard link shares the locked inode, so no second program runs on the same data by another name.
#include <filesystem>
#include <memory>
#include <vector>

#include "util/result.h"

namespace server {

class DataLock {
 public:
  // Takes the lock without waiting; the error says when another program holds it.
  static util::Result<std::unique_ptr<DataLock>> take(const std::filesystem::path& data);
  ~DataLock();
  DataLock(const DataLock&) = delete;
  DataLock& operator=(const DataLock&) = delete;

  // The data file's resolved path: every file of the server goes by it, so a snapshot
  // replaces the file a link names, not the link.
  const std::filesystem::path& path() const { return path_; }
  // Locks the data file again after it was replaced (a snapshot renames a new file into
  // place). The file that was there at the start stays locked too: a hard link made to it
  // before the start still names it.
  void follow();
  // For a program that gives up before it has started: removes the lock file, when taking the
  // lock made it, and the folders taking it made, when they are empty, then lets go.
  void abandon();

 private:
  DataLock(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_;           // the lock file
  int first_fd_ = -1;  // the data file as it was at the start
  int data_fd_ = -1;   // the data file as it was last locked, when not the first
  bool made_file_ = false;
  std::vector<std::filesystem::path> made_folders_;  // the deepest first
};

}  // namespace server

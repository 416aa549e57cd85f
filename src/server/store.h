#pragma once
// The team server's data file: the whole workspace as JSON, account store included. It holds
// password hashes, session digests and personal keys, so it is written with mode 0600 and
// replaced atomically: a crash at any moment leaves either the old or the new file whole.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <string_view>

#include "model/records.h"
#include "util/result.h"

namespace server {

// The workspace kept in the file; none when there is no file yet. A file that exists but
// cannot be read or does not read as a workspace is an error: the server must never start
// empty over it and then save.
util::Result<std::optional<model::Workspace>> read_data(const std::filesystem::path& path);
// The bytes of a data file, mapped into memory read-only (the system's cached pages, neither
// copied nor cleared first); they stay readable while the value lives.
class MappedBytes {
 public:
  MappedBytes() = default;
  MappedBytes(const void* at, size_t size) : at_(at), size_(size) {}
  MappedBytes(MappedBytes&& other) noexcept : at_(std::exchange(other.at_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  MappedBytes& operator=(MappedBytes&&) = delete;
  MappedBytes(const MappedBytes&) = delete;
  ~MappedBytes();

  std::string_view bytes() const { return {static_cast<const char*>(at_), size_}; }

 private:
  const void* at_ = nullptr;
  size_t size_ = 0;
};

// The data file's bytes; none when there is no file yet. The errors are those of `read_data`.
util::Result<std::optional<MappedBytes>> map_data(const std::filesystem::path& path);

// The text the file holds for a workspace.
std::string data_text(const model::Workspace& ws);

// Writes `text` to `path`: a temporary file beside it (mode 0600) is written and flushed to
// disk, the current file is kept as "{path}.bak", and the temporary file is renamed into
// place. The folder is made (mode 0700) when missing.
util::Status write_data(const std::filesystem::path& path, std::string_view text);

// The steps the data file and the journal share.

// `write_data` without the backup when `keep_backup` is false.
util::Status write_file(const std::filesystem::path& path, std::string_view text, bool keep_backup);
// Makes the folder (mode 0700) when it is missing.
util::Status make_folder(const std::filesystem::path& folder);
// Writes all of `text` to the open file.
util::Status write_all(int fd, std::string_view text);
// Flushes a folder's entries (a rename, a new or removed file) to disk.
void sync_folder(const std::filesystem::path& folder);
// `what` followed by the system's text for errno.
util::Error sys_error(const std::string& what);

}  // namespace server

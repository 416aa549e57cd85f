/*
 * Loads the server's data file and replaces it in one step. A load maps the file's bytes and
 * parses the workspace straight from the mapping, while a save runs through `write_file`:
 * temporary file, flush, backup link, rename, folder flush. That order is what keeps a whole file
 * under the real name at each point. Failures come back as results whose text is taken from errno,
 * so it must be built before any cleanup call.
 */
#include "server/store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "json/print.h"
#include "model/read.h"
#include "model/write.h"

namespace server {

namespace fs = std::filesystem;

util::Error sys_error(const std::string& what) { return util::err(what + ": " + std::strerror(errno)); }

void sync_folder(const fs::path& folder) {
  // A bare file name has an empty parent path, which stands for the current folder.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

util::Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    // `write` may take fewer bytes than offered: of 10 bytes with 4 taken, the loop offers the
    // remaining 6.
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      // A signal arrived before any byte was written, so the same bytes are offered again.
      if (errno == EINTR) continue;
      return sys_error("write");
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

MappedBytes::~MappedBytes() {
  // A default-made or moved-from value holds null, so a mapping is released once, by its last
  // holder.
  if (at_) ::munmap(const_cast<void*>(at_), size_);
}

util::Result<std::optional<MappedBytes>> map_data(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // Tested before `ec`, which may be set for a missing file too; the other order would turn a
  // first start into an error.
  if (st.type() == fs::file_type::not_found) return std::optional<MappedBytes>();
  if (ec) return util::err(ec.message());
  if (st.type() != fs::file_type::regular) return util::err("not a regular file");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sys_error("cannot open");
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const util::Error error = sys_error("cannot read");
    ::close(fd);
    return error;
  }
  // `mmap` refuses a length of zero, so an empty file gives an empty value, which is distinct from
  // none.
  if (info.st_size == 0) {
    ::close(fd);
    return std::optional<MappedBytes>(MappedBytes());
  }
  const size_t size = static_cast<size_t>(info.st_size);
  // Every page is read at once, in order: the records are read from the first byte to the last.
  void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  // Built before `close`, which may change errno. The mapping itself outlives the descriptor.
  const util::Error error = at == MAP_FAILED ? sys_error("cannot read") : util::Error{};
  ::close(fd);
  if (at == MAP_FAILED) return error;
  ::madvise(at, size, MADV_SEQUENTIAL);
  return std::optional<MappedBytes>(MappedBytes(at, size));
}

util::Result<std::optional<model::Workspace>> read_data(const fs::path& path) {
  auto bytes = map_data(path);
  if (!bytes) return std::move(bytes).take_error();
  if (!*bytes) return std::optional<model::Workspace>();
  auto ws = model::read_workspace_text((*bytes)->bytes());
  if (!ws) return std::move(ws).take_error();
  return std::optional<model::Workspace>(std::move(ws).value());
}

std::string data_text(const model::Workspace& ws) {
  std::string out = model::print_workspace(ws);
  out += '\n';
  return out;
}

util::Status write_data(const fs::path& path, std::string_view text) { return write_file(path, text, true); }

util::Status make_folder(const fs::path& folder) {
  if (folder.empty()) return {};
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) return util::err("cannot make " + folder.string() + ": " + ec.message());
    fs::permissions(folder, fs::perms::owner_all, ec);
  }
  return {};
}

util::Status write_file(const fs::path& path, std::string_view text, bool keep_backup) {
  const fs::path folder = path.parent_path();
  if (util::Status made = make_folder(folder); !made) return made;
  // In the same folder, hence on the same file system, where `rename` replaces the target
  // atomically.
  const fs::path tmp = path.string() + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return sys_error("cannot write " + tmp.string());
  // A temporary file left by an earlier run keeps its mode through O_CREAT.
  if (::fchmod(fd, 0600) != 0) {
    ::close(fd);
    return sys_error("chmod " + tmp.string());
  }
  util::Status written = write_all(fd, text);
  // The data must reach the disk before the rename, or a crash could leave the real name on an
  // incomplete file.
  if (written && ::fsync(fd) != 0) written = sys_error("fsync " + tmp.string());
  if (::close(fd) != 0 && written) written = sys_error("close " + tmp.string());
  if (!written) {
    ::unlink(tmp.c_str());
    return written;
  }
  // The previous file becomes the backup through a second name, so `path` itself never goes
  // missing.
  if (keep_backup) {
    const fs::path bak = path.string() + ".bak";
    // `link` fails on an existing name, so the link gets a name of its own first and is then
    // renamed over the old backup.
    const fs::path bak_tmp = path.string() + ".bak.tmp";
    ::unlink(bak_tmp.c_str());
    // On a first save there is nothing to link, and the save goes on without a backup.
    if (::link(path.c_str(), bak_tmp.c_str()) == 0) {
      if (::rename(bak_tmp.c_str(), bak.c_str()) != 0) ::unlink(bak_tmp.c_str());
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    util::Error e = sys_error("cannot replace " + path.string());
    ::unlink(tmp.c_str());
    return e;
  }
  // The rename survives a power loss only once the folder's entry is flushed as well.
  sync_folder(folder);
  return {};
}

}  // namespace server

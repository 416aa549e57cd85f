#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "hub/routes.h"
#include "util/text.h"

namespace hub {

namespace {

// Names that can neither leave the folder nor need escaping in a header or a page.
bool plain_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

}  // namespace

json::Array downloads(const Hub& hub) { return downloads(hub.downloads); }

json::Array downloads(const std::optional<std::filesystem::path>& folder) {
  json::Array out;
  if (!folder) return out;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(*folder, ec);
  if (ec) return out;
  std::vector<std::pair<std::string, uint64_t>> found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // A symbolic link is never offered: it could lead out of the folder.
    std::error_code entry_ec;
    const fs::file_status status = it->symlink_status(entry_ec);
    if (entry_ec || !fs::is_regular_file(status)) continue;
    std::string name = util::utf8_sanitize(it->path().filename().string());
    if (!plain_name(name)) continue;
    std::error_code size_ec;
    uint64_t size = it->file_size(size_ec);
    found.emplace_back(std::move(name), size_ec ? 0 : size);
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [name, size] : found) {
    json::Value entry;
    entry["name"] = std::move(name);
    entry["size"] = size;
    out.push_back(std::move(entry));
  }
  return out;
}

std::optional<std::filesystem::path> download_folder(const SharedHub& hub) { return hub->lock()->downloads; }

Reply download_route(const SharedHub& hub, std::string_view name) {
  const Reply missing = Reply::err(404, "No such download");
  const std::optional<std::filesystem::path> folder = download_folder(hub);
  if (!folder) return missing;
  const json::Array list = downloads(folder);
  const bool listed = std::any_of(list.begin(), list.end(), [&](const json::Value& e) {
    const json::Value* n = e.find("name");
    return n && n->as_string() && *n->as_string() == name;
  });
  if (!listed) return missing;
  // The file is sent from disk as the client takes it, never whole in memory. It is opened
  // without following a symbolic link, so that nothing outside the folder is ever sent.
  const std::string path = (*folder / std::string(name)).string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return missing;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return missing;
  }
  Reply reply;
  reply.file = std::make_shared<const FileBytes>(fd, static_cast<uint64_t>(st.st_size));
  reply.content_type = "application/octet-stream";
  reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + std::string(name) + "\"");
  reply.status = 200;
  return reply;
}

}  // namespace hub

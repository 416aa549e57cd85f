/*
 * Keeps two small JSON files in the user's settings folder: the settings record and the list of
 * device proofs. Both are read whole by `read_file` and replaced whole by `write_private`, so a
 * change to one proof means reading the list, editing it and writing it all again. Failed reads
 * turn into defaults or an empty list, and failed writes are dropped without telling the caller.
 */
#include "settings/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "json/parse.h"
#include "json/print.h"
#include "json/record.h"
#include "util/text.h"

namespace settings {
namespace {

// Built on first use and shared by later calls. `print` writes its keys by hand, so a new field
// has to be added in both places, under the same name.
const json::Record<Settings>& settings_record() {
  static const json::Record<Settings> r{"Settings", {
      json::field("token", &Settings::token).or_default(),
      json::field("dark", &Settings::dark).or_default(false),
      json::field("theme", &Settings::theme).or_default(),
      json::field("last_email", &Settings::last_email).or_default(),
  }};
  return r;
}

// An environment value that is set, not empty and valid UTF-8.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to nothing counts as unset, which also lets `data_dir` look at the first
  // character without a check.
  if (!v || !*v || !util::utf8_valid(v)) return std::nullopt;
  return std::string(v);
}

// Creates `dir` and its missing parents, private to the user. Errors are left for the
// write that follows to meet.
void make_private_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.empty() || std::filesystem::is_directory(dir, ec)) return;
  // `mkdir` makes one level only, so parents come first: with ".config" missing, it is made before
  // the folder inside it. The root is its own parent, and the comparison stops the recursion
  // there.
  if (dir.has_parent_path() && dir.parent_path() != dir) make_private_dirs(dir.parent_path());
  ::mkdir(dir.c_str(), 0700);
}

// Partial writes continue from the first byte not yet taken. After false the file may hold part of
// the text, so the caller must discard it.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads the file `name` in `folder`; none when it is missing or unreadable.
std::optional<std::string> read_file(const std::filesystem::path& folder, const char* name) {
  const int fd = ::open((folder / name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  bool ok = true;
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;  // a folder, or a read error
    // Zero is the end of the file; an empty file therefore gives an empty text, not none.
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // Text read before an error is thrown away, so that a cut-off file is never parsed as a whole
  // one.
  if (!ok) return std::nullopt;
  return text;
}

// Writes `text` to the file `name` in `folder` (made private first when missing) through a
// private temporary file renamed into place.
void write_private(const std::filesystem::path& folder, const std::string& name, std::string_view text) {
  make_private_dirs(folder);
  const std::filesystem::path target = folder / name;
  // `mkstemp` fills in the six X characters in place, hence a changeable string. The unique name
  // keeps two writers off each other's temporary file, and the shared folder keeps the rename
  // atomic.
  std::string tmp = (folder / ("." + name + ".XXXXXX")).string();
  int fd = ::mkstemp(tmp.data());  // mode 0600
  if (fd < 0) return;
  // Flushed before the rename, so the real name never points to data that a crash could still
  // lose.
  const bool ok = write_all(fd, text) && ::fsync(fd) == 0;
  ::close(fd);
  // On any failure the target keeps its former content and only the temporary file goes.
  if (!ok || ::rename(tmp.c_str(), target.c_str()) != 0) ::unlink(tmp.c_str());
}

// The kept proofs as [server, proof], the server signed in to last first; none for a file
// that is not a list of {"server", "proof"} texts.
std::vector<std::pair<std::string, std::string>> device_proofs(const std::filesystem::path& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::optional<std::string> text = read_file(folder, "devices.json");
  if (!text || !util::utf8_valid(*text)) return out;
  auto parsed = json::parse(*text);
  if (!parsed || !parsed->as_array()) return out;
  for (const json::Value& v : *parsed->as_array()) {
    const json::Value* server = v.find("server");
    const json::Value* proof = v.find("proof");
    // One malformed entry voids the whole list, including the entries already collected; the next
    // `keep_device_proof` then writes a list with just its own entry.
    if (!server || !proof || !server->as_string() || !proof->as_string()) return {};
    out.emplace_back(server->as_string()->str(), proof->as_string()->str());
  }
  return out;
}

}  // namespace

std::string device_proof(const std::filesystem::path& folder, std::string_view server) {
  for (const auto& [at, proof] : device_proofs(folder))
    if (at == server) return proof;
  return "";
}

void keep_device_proof(const std::filesystem::path& folder, std::string_view server, std::string_view proof) {
  std::vector<std::pair<std::string, std::string>> kept = device_proofs(folder);
  // Removing the old entry before inserting at the front keeps one proof per server and moves this
  // server to the head of the list.
  std::erase_if(kept, [&](const auto& p) { return p.first == server; });
  kept.insert(kept.begin(), {std::string(server), std::string(proof)});
  // The list runs from newest to oldest, so the cut falls on the oldest: with 16 kept, a proof for
  // a new server makes 17 and the last one is dropped.
  if (kept.size() > kDeviceProofsKept) kept.resize(kDeviceProofsKept);
  json::Writer w(true);
  w.begin_array();
  for (const auto& [at, p] : kept) {
    w.begin_object();
    w.key("server");
    w.value(at);
    w.key("proof");
    w.value(p);
    w.end_object();
  }
  w.end_array();
  write_private(folder, "devices.json", w.take());
}

std::filesystem::path data_dir() {
  if (auto xdg = env_text("XDG_CONFIG_HOME"); xdg && xdg->front() == '/')
    return std::filesystem::path(*xdg) / "TarvoCanvas";
  std::filesystem::path home = env_text("HOME").value_or(".");
  return home / ".config" / "TarvoCanvas";
}

Settings parse(std::string_view text) {
  // Checked before the JSON reader sees the text; on failure the caller gets a default record, the
  // same as for a syntax error.
  if (!util::utf8_valid(text)) return {};
  auto read = json::read_document(settings_record(), text);
  if (!read) return {};
  return std::move(read).value();
}

std::string print(const Settings& s) {
  json::Writer w(true);
  w.begin_object();
  w.key("token");
  w.value(s.token);
  w.key("dark");
  w.value(s.dark);
  w.key("theme");
  w.value(s.theme);
  w.key("last_email");
  w.value(s.last_email);
  w.end_object();
  return w.take();
}

Settings load_from(const std::filesystem::path& folder) {
  const std::optional<std::string> text = read_file(folder, "settings.json");
  // A missing file and a bad one end alike, in defaults, so a caller cannot tell a first run from
  // a damaged file.
  return text ? parse(*text) : Settings{};
}

Settings load() { return load_from(data_dir()); }

void Settings::save_to(const std::filesystem::path& folder) const { write_private(folder, "settings.json", print(*this)); }

void Settings::save() const { save_to(data_dir()); }

}  // namespace settings

#pragma once
// The four values the desktop program keeps between runs (session token, theme, whether the
// appearance was dark, the last e-mail address used to sign in), in one small JSON file in the
// user's settings folder. Reading never fails visibly: a bad file gives the defaults. Saving
// writes a private temporary file and renames it into place, so a crash never leaves half a
// file and the token is never readable by other users.
#include <filesystem>
#include <string>
#include <string_view>

namespace settings {

struct Settings {
  std::string token;       // the session token; empty when signed out
  bool dark = false;       // the appearance in use when the theme was last chosen
  std::string theme;       // "light", "dark" or "system"; anything else counts as dark
  std::string last_email;  // trimmed

  bool operator==(const Settings&) const = default;

  // Writes the record to `settings.json` in data_dir(). Errors are ignored: the program goes
  // on with the values it holds and the next save tries again.
  void save() const;
  // The same into `folder`.
  void save_to(const std::filesystem::path& folder) const;
};

// The folder of the settings file: $XDG_CONFIG_HOME/TarvoCanvas when that is an absolute
// path, else $HOME/.config/TarvoCanvas; with HOME unset (or not valid UTF-8) the current
// folder takes HOME's place, giving the relative ".config/TarvoCanvas".
std::filesystem::path data_dir();

// The record of a file's text: an object with any of the four keys (others ignored), or an
// array of up to four values in field order. Anything else — a syntax error, a key given
// twice, a value of the wrong type, text that is not UTF-8 — gives the defaults.
Settings parse(std::string_view text);
// The file's text: the four keys in field order, two-space indent, no final line break.
std::string print(const Settings& s);

// The proofs this device holds that it signed in to team servers before (the "device" of a
// sign-in's answer), by the server's address, in `devices.json` beside the settings file and
// written as it is. A later sign-in to the same server sends its proof and waits less there
// while many sign in at once.
// The proof kept for `server` in `folder`; empty when none is kept or the file is not valid.
std::string device_proof(const std::filesystem::path& folder, std::string_view server);
// Keeps `proof` for `server` in `folder`, with the proofs of the other servers signed in to
// last (kDeviceProofsKept in all). Errors are ignored: the device is then not known next time.
void keep_device_proof(const std::filesystem::path& folder, std::string_view server, std::string_view proof);
inline constexpr size_t kDeviceProofsKept = 16;

// The settings of `settings.json` in `folder` (data_dir() when not given); the defaults when
// the file is missing, unreadable or not valid.
Settings load();
Settings load_from(const std::filesystem::path& folder);

}  // namespace settings

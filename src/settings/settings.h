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

// The settings of `settings.json` in `folder` (data_dir() when not given); the defaults when
// the file is missing, unreadable or not valid.
Settings load();
Settings load_from(const std::filesystem::path& folder);

}  // namespace settings

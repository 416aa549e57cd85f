/*
 * Checks how settings are read from text, saved, loaded back and located, and how per-server
 * device proofs are kept beside them. The parsing table works on strings alone, while the save,
 * load and proof tests use real files in a throwaway folder, comparing exact bytes and permission
 * bits. The folder tests change environment variables, and one also changes the working directory.
 * Both belong to the whole process, so each test puts them back before it ends.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using settings::Settings;

// A fresh folder for one test, removed with its contents when the object goes, also when a failed
// ASSERT returns early.
struct TempDir {
  TempDir() {
    std::string t = (fs::temp_directory_path() / "tc-settings-XXXXXX").string();
    // mkdtemp overwrites the six X's in the buffer it is given, so t has to be a writable string.
    path = ::mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

// Sets or unsets an environment variable for one test.
struct Env {
  Env(const char* name, const char* value) : name_(name) {
    // Copied before the change, because setenv may invalidate the pointer getenv returned. An
    // unset variable leaves old_ without a value, which the destructor tells apart from an empty
    // one.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~Env() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the text is in the file on return.
// The folder must already exist.
void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

const Settings kFull{"tok-1", true, "system", "ann@example.com"};

TEST(SettingsRead, Table) {
  struct Case {
    const char* name;
    std::string text;
    Settings want;
  };
  // One bad value costs the good ones too: with "dark" as a string, the valid token "t" is also
  // dropped and the result equals Settings{}.
  const Case cases[] = {
      {"empty object gives the defaults", "{}", {}},
      {"all four keys", R"({"token":"tok-1","dark":true,"theme":"system","last_email":"ann@example.com"})", kFull},
      {"keys in another order", R"({"last_email":"ann@example.com","theme":"system","dark":true,"token":"tok-1"})", kFull},
      {"an extra key is ignored", R"({"token":"t","zoom":[1,2,{"a":null}],"theme":"light"})", {"t", false, "light", ""}},
      {"dark as a string rejects the whole file", R"({"token":"t","dark":"true"})", {}},
      {"a key given twice rejects the whole file", R"({"token":"a","token":"b"})", {}},
      {"a token that is not text", R"({"token":5})", {}},
      {"null is not absent", R"({"theme":null})", {}},
      {"array form in field order", R"(["tok-1",true,"system","ann@example.com"])", kFull},
      {"short array takes defaults at its end", R"(["t",true])", {"t", true, "", ""}},
      {"array of five values is rejected", R"(["t",true,"dark","e",1])", {}},
      {"syntax error", R"({"token":"t",)", {}},
      {"trailing characters", R"({"token":"t"} x)", {}},
      {"a number at the top", "7", {}},
      {"empty file", "", {}},
      {"text that is not UTF-8", "{\"token\":\"\xff\"}", {}},
      {"escapes and non-ASCII read back", R"({"last_email":"j\u00f6rg@\"x\".de"})", {"", false, "", "jörg@\"x\".de"}},
  };
  for (const Case& c : cases) EXPECT_EQ(settings::parse(c.text), c.want) << c.name;
}

TEST(SettingsSave, FileIsByteExactAndPrivate) {
  TempDir dir;
  const fs::path folder = dir.path / "deep" / "TarvoCanvas";
  // The order of an earlier file does not survive a save.
  fs::create_directories(folder);
  write_file(folder / "settings.json", R"({"last_email":"x","token":"old"})");
  Settings s{"tok \"1\"", true, "dark", "jörg@example.com"};
  s.save_to(folder);
  // Quotes inside a value are escaped, ö stays as raw UTF-8, and no newline follows the closing
  // brace.
  EXPECT_EQ(read_file(folder / "settings.json"),
            "{\n  \"token\": \"tok \\\"1\\\"\",\n  \"dark\": true,\n  \"theme\": \"dark\",\n"
            "  \"last_email\": \"jörg@example.com\"\n}");
  EXPECT_EQ(settings::load_from(folder), s);

  struct stat st {};
  ASSERT_EQ(::stat((folder / "settings.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file stays behind.
  size_t files = 0;
  // Adds 1 for a regular file and 0 for anything else.
  for (const auto& e : fs::directory_iterator(folder)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST(SettingsSave, NewFoldersArePrivate) {
  TempDir dir;
  const fs::path folder = dir.path / "a" / "TarvoCanvas";
  Settings{}.save_to(folder);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(read_file(folder / "settings.json"),
            "{\n  \"token\": \"\",\n  \"dark\": false,\n  \"theme\": \"\",\n  \"last_email\": \"\"\n}");
}

TEST(SettingsSave, AFileInTheWayIsIgnored) {
  TempDir dir;
  write_file(dir.path / "blocker", "not a folder");
  // The parent is a regular file, so the folder cannot be made.
  Settings{"t", false, "", ""}.save_to(dir.path / "blocker" / "TarvoCanvas");  // must not throw
  EXPECT_TRUE(fs::is_regular_file(dir.path / "blocker"));
  EXPECT_EQ(settings::load_from(dir.path / "blocker" / "TarvoCanvas"), Settings{});
}

TEST(SettingsLoad, MissingOrUnreadableGivesDefaults) {
  TempDir dir;
  EXPECT_EQ(settings::load_from(dir.path / "none"), Settings{});
  fs::create_directories(dir.path / "d" / "settings.json");  // a folder where the file should be
  EXPECT_EQ(settings::load_from(dir.path / "d"), Settings{});
}

// Each server's proof is kept apart in a private file beside the settings, the servers signed
// in to last first and at most kDeviceProofsKept of them; a file that does not read gives none.
TEST(DeviceProofs, KeptPerServerBoundedAndPrivate) {
  TempDir dir;
  const fs::path folder = dir.path / "TarvoCanvas";
  EXPECT_EQ(settings::device_proof(folder, "https://a.test"), "");
  settings::keep_device_proof(folder, "https://a.test", "proof-a");
  settings::keep_device_proof(folder, "https://b.test", "proof-b");
  // Keeping a proof again replaces the old one and moves its server ahead of b, which decides who
  // is dropped below.
  settings::keep_device_proof(folder, "https://a.test", "proof-a2");
  EXPECT_EQ(settings::device_proof(folder, "https://a.test"), "proof-a2");
  EXPECT_EQ(settings::device_proof(folder, "https://b.test"), "proof-b");
  EXPECT_EQ(settings::device_proof(folder, "https://c.test"), "");
  struct stat st {};
  ASSERT_EQ(::stat((folder / "devices.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // With a limit of 3, say, the order is a, b; two new servers make it 1, 0, a, and b falls out.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // b is the oldest once as many others came after it.
  for (size_t i = 0; i < settings::kDeviceProofsKept - 1; ++i)
    settings::keep_device_proof(folder, "https://" + std::to_string(i) + ".test", "p");
  EXPECT_EQ(settings::device_proof(folder, "https://b.test"), "");
  EXPECT_EQ(settings::device_proof(folder, "https://a.test"), "proof-a2");
  // Broken syntax, an object instead of a list, and a proof that is a number. The last two name
  // the server asked for, so the empty answer comes from the shape.
  for (const char* text : {"{", R"({"server":"https://a.test","proof":"x"})", R"([{"server":"https://a.test","proof":1}])"}) {
    std::ofstream(folder / "devices.json", std::ios::trunc) << text;
    EXPECT_EQ(settings::device_proof(folder, "https://a.test"), "") << text;
  }
  // The settings file is left as it was.
  EXPECT_FALSE(fs::exists(folder / "settings.json"));
}

TEST(SettingsDataDir, FollowsTheEnvironment) {
  struct Case {
    const char* xdg;
    const char* home;
    fs::path want;
  };
  // XDG_CONFIG_HOME counts only as an absolute path; empty or relative falls back to HOME. Without
  // a HOME in valid UTF-8 (the byte 0xff never occurs in it), the current folder stands in.
  const Case cases[] = {
      {"/cfg", "/home/ann", "/cfg/TarvoCanvas"},
      {nullptr, "/home/ann", "/home/ann/.config/TarvoCanvas"},
      {"", "/home/ann", "/home/ann/.config/TarvoCanvas"},
      {"relative/cfg", "/home/ann", "/home/ann/.config/TarvoCanvas"},
      {nullptr, nullptr, "./.config/TarvoCanvas"},
      {nullptr, "/home/\xff", "./.config/TarvoCanvas"},
  };
  for (const Case& c : cases) {
    // Both variables are restored at the end of each round, so no case sees the previous one's
    // values.
    Env xdg("XDG_CONFIG_HOME", c.xdg);
    Env home("HOME", c.home);
    EXPECT_EQ(settings::data_dir(), c.want) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST(SettingsDataDir, WithoutHomeTheFileLivesUnderTheCurrentFolder) {
  TempDir dir;
  const fs::path old = fs::current_path();
  // The settings path is now relative, so save and load both resolve it inside the temporary
  // folder.
  fs::current_path(dir.path);
  {
    Env xdg("XDG_CONFIG_HOME", nullptr);
    Env home("HOME", nullptr);
    kFull.save();
    EXPECT_EQ(settings::load(), kFull);
  }
  // Restored before TempDir removes the folder, so the process is not left in a deleted directory.
  fs::current_path(old);
  EXPECT_TRUE(fs::is_regular_file(dir.path / ".config" / "TarvoCanvas" / "settings.json"));
}

}  // namespace

/*
 * Checks the download page from its parts up to the whole. Each file is a JSON object with a name
 * and a size; the page turns it into a row whose label is guessed from the name and whose size is
 * put into words. A list without files gives a sentence of advice in place of rows.
 */
#include <gtest/gtest.h>

#include "web/downloads.h"

namespace {

json::Value entry(const std::string& name, json::Value size) {
  json::Value v;
  v["name"] = name;
  v["size"] = std::move(size);
  return v;
}

TEST(DownloadPage, SizeTexts) {
  // Kilobytes are cut off, megabytes rounded: 1048575 / 1024 = 1023.99 gives "1023 KB", but
  // 13002342 / 1048576 = 12.3999 gives "12.4 MB". A negative, floating-point, text or default
  // value counts as 0.
  const std::pair<json::Value, const char*> cases[] = {
      {json::Value(uint64_t{1048576}), "1.0 MB"},  {json::Value(uint64_t{1048575}), "1023 KB"},
      {json::Value(uint64_t{13002342}), "12.4 MB"}, {json::Value(uint64_t{0}), "0 KB"},
      {json::Value(uint64_t{2047}), "1 KB"},       {json::Value(int64_t{-5}), "0 KB"},
      {json::Value(1.5e6), "0 KB"},                {json::Value("12"), "0 KB"},
      {json::Value(), "0 KB"},
  };
  for (const auto& [size, text] : cases) EXPECT_EQ(web::size_text(size), text);
}

TEST(DownloadPage, PlatformLabels) {
  // Letter case is ignored. The order of the search matters for the last name, as "darwin"
  // contains "win".
  const std::pair<const char*, const char*> cases[] = {
      {"Setup-Win.EXE", "Windows"}, {"tarvo.dmg", "macOS"},          {"Tarvo-MacOS.zip", "macOS"},
      {"tarvo.msi", "Windows"},     {"tarvo-linux.AppImage", "Linux"}, {"readme.txt", "Download"},
      // "mac" is looked for before "win".
      {"darwin-mac.zip", "macOS"},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(web::platform_label(name), label) << name;
}

TEST(DownloadPage, RowsAndEmptyText) {
  json::Array files{entry("App-1.2_x64.dmg", json::Value(uint64_t{1048576})), entry("a&b", json::Value())};
  const std::string page = web::download_page(files);
  EXPECT_NE(page.find("<a class=\"dl\" href=\"/download/App-1.2_x64.dmg\"><b>macOS</b><span>App-1.2_x64.dmg"
                      " \u00b7 1.0 MB</span></a>"),
            std::string::npos)
      << page;
  // The name is escaped in the link as well as in the visible text.
  EXPECT_NE(page.find("href=\"/download/a&amp;b\"><b>Download</b><span>a&amp;b \u00b7 0 KB</span>"), std::string::npos);
  EXPECT_EQ(page.find("No installers"), std::string::npos);
  EXPECT_NE(page.find("<title>Download Tarvo Canvas</title>"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"/\">\u2190 Back to the web version</a>"), std::string::npos);

  const std::string empty = web::download_page({});
  EXPECT_NE(empty.find("<p>No installers are on this server yet. Ask your team owner \u2013 they are added when the "
                       "app is published.</p>"),
            std::string::npos);
  EXPECT_EQ(empty.find("class=\"dl\""), std::string::npos);
}

}  // namespace

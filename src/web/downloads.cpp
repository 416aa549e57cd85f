/*
 * Builds the download page by joining a fixed head, one link row for each entry and a fixed foot.
 * An entry's name is escaped for the markup, while platform_label guesses from the raw name and
 * size_text words the size. An entry without a usable name still gets a row, with the name left
 * empty.
 */
#include "web/downloads.h"

#include <cstdio>

#include "util/text.h"

namespace web {

namespace {

// Opens the html, body and main elements that kFoot closes, so a wrapper added here needs its
// closing tag there.
constexpr std::string_view kHead =
    "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>Download Tarvo Canvas</title>\n"
    "<link rel=\"icon\" href=\"/favicon.ico\" sizes=\"any\">\n"
    "<link rel=\"icon\" href=\"/favicon.svg\" type=\"image/svg+xml\">\n"
    "<link rel=\"apple-touch-icon\" href=\"/apple-touch-icon.png\">\n"
    "<style>\n"
    "body{margin:0;font-family:Inter,system-ui,sans-serif;background:#ececec;color:#1c1c1c}\n"
    "main{max-width:560px;margin:10vh auto 0;background:#fff;border-radius:14px;padding:28px}\n"
    ".dl{display:flex;flex-direction:column;gap:2px;padding:14px 16px;border:1px solid #e5e5e5;"
    "border-radius:10px;margin:10px 0;color:inherit;text-decoration:none}\n"
    ".dl:hover{border-color:#0d99ff}\n"
    ".dl span{color:#8a8a8a;font-size:13px}\n"
    "p{color:#666}\n"
    "</style>\n</head>\n<body>\n<main>\n<h1>Download Tarvo Canvas</h1>\n"
    "<p>The desktop app works with the same projects as the web version. After installing, open it "
    "and connect to this server with your personal key.</p>\n";

constexpr std::string_view kEmpty =
    "<p>No installers are on this server yet. Ask your team owner \u2013 they are added when the app is "
    "published.</p>\n";

constexpr std::string_view kFoot = "<p><a href=\"/\">\u2190 Back to the web version</a></p>\n</main>\n</body>\n</html>\n";

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }
bool ends_with(std::string_view s, std::string_view end) {
  // The sizes are compared first because the unsigned subtraction would wrap around for a text
  // shorter than the ending.
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

std::string size_text(const json::Value& size) {
  constexpr uint64_t kMiB = 1024 * 1024;
  uint64_t n = 0;
  // The number is asked for as unsigned and then as signed; a negative one, or a value that is
  // neither, leaves n at 0.
  if (const uint64_t* u = size.as_u64()) n = *u;
  else if (const int64_t* i = size.as_i64(); i && *i >= 0) n = static_cast<uint64_t>(*i);
  // 1048575 bytes reads "1023 KB" and 1048576 reads "1.0 MB"; 13000000 reads "12.4 MB".
  if (n >= kMiB) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(n) / static_cast<double>(kMiB));
    return buf;
  }
  return std::to_string(n / 1024) + " KB";
}

std::string platform_label(std::string_view name) {
  const std::string lower = util::ascii_lower(name);
  // The first match wins, so the order decides for a name that fits several: "mac-win.zip" gives
  // macOS.
  if (contains(lower, "mac") || ends_with(lower, ".dmg")) return "macOS";
  if (contains(lower, "win") || ends_with(lower, ".exe") || ends_with(lower, ".msi")) return "Windows";
  if (contains(lower, "linux")) return "Linux";
  return "Download";
}

std::string download_page(const json::Array& files) {
  std::string rows;
  for (const json::Value& entry : files) {
    const json::Value* name_v = entry.find("name");
    const json::String* name_s = name_v ? name_v->as_string() : nullptr;
    const std::string name = name_s ? *name_s : "";
    const json::Value* size = entry.find("size");
    // The same escaped text goes into the href and the visible label. Quotes become entities too,
    // so a name holding one does not end the attribute early.
    const std::string escaped = util::escape_html(name);
    rows += "<a class=\"dl\" href=\"/download/" + escaped + "\"><b>" + platform_label(name) + "</b><span>" + escaped +
            " \u00b7 " + size_text(size ? *size : json::Value()) + "</span></a>\n";
  }
  std::string out(kHead);
  // Every entry adds a row, so the rows are empty only when the list is.
  out += rows.empty() ? std::string(kEmpty) : rows;
  out += kFoot;
  return out;
}

}  // namespace web

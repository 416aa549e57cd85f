/*
 * Fills the review page template for a share link and builds the JSON with the design and its open
 * comments. page copies the template and replaces its markers one after another, escaping each
 * value for the place it lands in: HTML for the names, a script string for the token. Both
 * templates come from the asset store and are empty text when the asset is missing.
 */
#include "review/review.h"

#include <cstdio>

#include "util/assets.h"
#include "util/text.h"
#include "web/views.h"

namespace review {

namespace {

// Works in one pass and never searches inserted text, so a value that contains its own marker
// cannot loop. `marker` must not be empty, or the search would not advance.
void replace_all(std::string& text, std::string_view marker, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at; (at = text.find(marker, from)) != std::string::npos; from = at + marker.size()) {
    out.append(text, from, at - from);
    out += with;
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

}  // namespace

std::string_view REVIEW_PAGE_HTML() { return util::asset("web/review.html").value_or(""); }
std::string_view REVIEW_GONE_HTML() { return util::asset("web/review-gone.html").value_or(""); }

std::string escape_script_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    // utf8_next moves `i` past the character, so its bytes are those from `start` up to `i`.
    const char32_t cp = util::utf8_next(text, i);
    // Room for a backslash, "u", four digits and the final zero: 7 bytes.
    char buf[8];
    switch (cp) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      // Kept out of the markup around the script: no "</script>", no "<!--", no entity.
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      // Line terminators end a string literal.
      case 0x2028: out += "\\u2028"; break;
      case 0x2029: out += "\\u2029"; break;
      default:
        if (cp < 0x20 || cp == 0x7f) {
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
          out += buf;
        } else if (cp == 0xfffd && text.substr(start, i - start) != "\xEF\xBF\xBD") {
          out += "\\ufffd";  // an invalid byte
        } else {
          out.append(text, start, i - start);
        }
    }
  }
  return out;
}

std::string page(const model::File& file, const model::ShareLink& link, std::string_view token) {
  std::string out(REVIEW_PAGE_HTML());
  // In this order: a name that itself holds a later marker is filled by the later step.
  replace_all(out, "{{TITLE}}", util::escape_html(file.name));
  replace_all(out, "{{LABEL}}", util::escape_html(link.label));
  replace_all(out, "{{TOKEN}}", escape_script_string(token));
  return out;
}

std::string not_found() { return std::string(REVIEW_GONE_HTML()); }

json::Value data(const model::File& file, const model::ShareLink& link) {
  json::Value out;
  out["artboards"] = web::artboards(file);
  out["can_comment"] = link.can_comment;
  json::Array comments;
  for (const model::Comment& c : file.comments)
    if (!c.resolved) comments.push_back(web::comment_value(c, false));
  out["comments"] = std::move(comments);
  out["file"] = file.name;
  out["label"] = link.label;
  out["version"] = file.version;
  return out;
}

}  // namespace review

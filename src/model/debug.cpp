#include "model/debug.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "util/text.h"

namespace model {

namespace {

// "Not printable" is read as the general categories Cc, Cf, Cs, Co, Cn, Zl, Zp, and Zs other
// than the plain space; "combining mark" as the Grapheme_Extend property (marks that join the
// character before them and would otherwise hide in the quoted text).
bool needs_code_escape(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return cp != U' ';
    default:
      return false;
  }
}

}  // namespace

std::string debug_str(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    const char32_t cp = util::utf8_next(s, i);
    switch (cp) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    if (needs_code_escape(cp)) {
      char hex[16];
      auto r = std::to_chars(hex, hex + sizeof hex, static_cast<uint32_t>(cp), 16);
      out += "\\u{";
      out.append(hex, r.ptr);
      out += '}';
    } else {
      util::utf8_append(out, cp);
    }
  }
  out += '"';
  return out;
}

std::string debug_f32(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string out = std::signbit(v) ? "-" : "";
  const float a = std::fabs(v);
  if (a == 0.0f) return out + "0.0";

  // The shortest round-trip digits and the decimal exponent, from the scientific form.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at))
    if (c != '.') digits += c;
  const int exp = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
  const int n = static_cast<int>(digits.size());

  // Thresholds compared as 32-bit floats: 0.0001f itself (just below 1e-4) stays plain.
  if (a >= 1e16f || a < 1e-4f) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(exp);
    return out;
  }
  const int p = exp + 1;  // digits before the decimal point
  if (p >= n) {
    out += digits;
    out.append(static_cast<size_t>(p - n), '0');
    out += ".0";
  } else if (p > 0) {
    out.append(digits, 0, static_cast<size_t>(p));
    out += '.';
    out.append(digits, static_cast<size_t>(p));
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-p), '0');
    out += digits;
  }
  return out;
}

std::string debug_bool(bool v) { return v ? "true" : "false"; }
std::string debug_int(int64_t v) { return std::to_string(v); }
std::string debug_uint(uint64_t v) { return std::to_string(v); }

std::string debug_opt_str(const std::optional<std::string>& v) {
  return v ? "Some(" + debug_str(*v) + ")" : "None";
}

std::string debug_cursor(const std::optional<Cursor>& v) {
  if (!v) return "None";
  return "Some((" + debug_f32(v->first) + ", " + debug_f32(v->second) + "))";
}

std::string debug_strs(const std::vector<std::string>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    out += debug_str(v[i]);
  }
  out += "]";
  return out;
}

DebugRecord::DebugRecord(std::string_view type) : out_(type) { out_ += " { "; }

DebugRecord& DebugRecord::field(std::string_view name, std::string_view value_text) {
  if (!first_) out_ += ", ";
  first_ = false;
  out_ += name;
  out_ += ": ";
  out_ += value_text;
  return *this;
}

std::string DebugRecord::done() {
  out_ += " }";
  return std::move(out_);
}

std::string debug_text(Role v) { return std::string(variant_name(v)); }
std::string debug_text(NodeKind v) { return std::string(variant_name(v)); }
std::string debug_text(Layout v) { return std::string(variant_name(v)); }
std::string debug_text(Align v) { return std::string(variant_name(v)); }
std::string debug_text(AuthorKind v) { return std::string(variant_name(v)); }
std::string debug_text(FileKind v) { return std::string(variant_name(v)); }

std::string debug_text(const User& v) {
  return DebugRecord("User")
      .field("id", debug_str(v.id))
      .field("name", debug_str(v.name))
      .field("email", debug_str(v.email))
      .field("color", debug_str(v.color))
      .field("token", debug_str(v.token))
      .done();
}

std::string debug_text(const Page& v) {
  return DebugRecord("Page")
      .field("id", debug_str(v.id))
      .field("name", debug_str(v.name))
      .field("icon", debug_str(v.icon))
      .field("divider", debug_bool(v.divider))
      .done();
}

std::string debug_text(const Style& v) {
  return DebugRecord("Style")
      .field("fill", debug_opt_str(v.fill))
      .field("stroke", debug_opt_str(v.stroke))
      .field("stroke_width", debug_f32(v.stroke_width))
      .field("radius", debug_f32(v.radius))
      .field("opacity", debug_f32(v.opacity))
      .field("color", debug_str(v.color))
      .field("font_size", debug_f32(v.font_size))
      .field("font_weight", debug_uint(v.font_weight))
      .field("text_align", debug_text(v.text_align))
      .field("layout", debug_text(v.layout))
      .field("align_items", debug_text(v.align_items))
      .field("gap", debug_f32(v.gap))
      .field("padding", debug_f32(v.padding))
      .field("fill_width", debug_bool(v.fill_width))
      .field("hug_width", debug_bool(v.hug_width))
      .field("hug_height", debug_bool(v.hug_height))
      .field("absolute", debug_bool(v.absolute))
      .done();
}

std::string debug_text(const Node& v) {
  return DebugRecord("Node")
      .field("id", debug_str(v.id))
      .field("parent", debug_opt_str(v.parent))
      .field("kind", debug_text(v.kind))
      .field("name", debug_str(v.name))
      .field("x", debug_f32(v.x))
      .field("y", debug_f32(v.y))
      .field("w", debug_f32(v.w))
      .field("h", debug_f32(v.h))
      .field("style", debug_text(v.style))
      .field("text", debug_str(v.text))
      .field("visible", debug_bool(v.visible))
      .field("locked", debug_bool(v.locked))
      .field("tag", debug_str(v.tag))
      .field("updated_by", debug_str(v.updated_by))
      .field("page", debug_str(v.page))
      .done();
}

std::string debug_text(const Reply& v) {
  return DebugRecord("Reply")
      .field("id", debug_str(v.id))
      .field("author", debug_str(v.author))
      .field("author_kind", debug_text(v.author_kind))
      .field("text", debug_str(v.text))
      .field("created", debug_int(v.created))
      .done();
}

std::string debug_text(const Comment& v) {
  return DebugRecord("Comment")
      .field("id", debug_str(v.id))
      .field("node_id", debug_opt_str(v.node_id))
      .field("x", debug_f32(v.x))
      .field("y", debug_f32(v.y))
      .field("author", debug_str(v.author))
      .field("author_kind", debug_text(v.author_kind))
      .field("text", debug_str(v.text))
      .field("created", debug_int(v.created))
      .field("resolved", debug_bool(v.resolved))
      .field("replies", debug_list(v.replies))
      .done();
}

std::string debug_text(const ShareLink& v) {
  return DebugRecord("ShareLink")
      .field("token", debug_str(v.token))
      .field("label", debug_str(v.label))
      .field("can_comment", debug_bool(v.can_comment))
      .field("created", debug_int(v.created))
      .field("revoked", debug_bool(v.revoked))
      .done();
}

std::string debug_text(const Activity& v) {
  return DebugRecord("Activity")
      .field("id", debug_str(v.id))
      .field("file_id", debug_str(v.file_id))
      .field("user_id", debug_str(v.user_id))
      .field("agent", debug_str(v.agent))
      .field("text", debug_str(v.text))
      .field("kind", debug_str(v.kind))
      .field("at", debug_int(v.at))
      .field("team_id", debug_str(v.team_id))
      .done();
}

std::string debug_text(const Presence& v) {
  return DebugRecord("Presence")
      .field("user_id", debug_str(v.user_id))
      .field("name", debug_str(v.name))
      .field("color", debug_str(v.color))
      .field("file_id", debug_str(v.file_id))
      .field("cursor", debug_cursor(v.cursor))
      .field("selection", debug_strs(v.selection))
      .field("working_on", debug_strs(v.working_on))
      .field("is_agent", debug_bool(v.is_agent))
      .field("seen", debug_int(v.seen))
      .field("client", debug_str(v.client))
      .field("page", debug_str(v.page))
      .done();
}

}  // namespace model

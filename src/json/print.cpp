/*
 * Writes JSON text, from finished value trees or from a sequence of Writer calls. Both ways share
 * the same helpers for strings, floats and line breaks, so their output agrees in form. Trees are
 * printed by recursion, compact or indented, and text is appended to the caller's string. Writer
 * adds the state that recursion would otherwise hold: a stack of member counts for the open
 * containers, and a flag saying that a key awaits its value.
 */
#include "json/print.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "util/number.h"

namespace json {
namespace {

// Byte classes for string escaping: 0 = copy, 1 = escape, 2 = start of a multi-byte sequence.
struct EscapeTable {
  // Indexed by the byte itself. 0x7F stays in class 0 and is copied, as JSON does not require it
  // to be escaped.
  uint8_t cls[256];
  constexpr EscapeTable() : cls() {
    for (int c = 0; c < 0x20; ++c) cls[c] = 1;
    cls[static_cast<unsigned char>('"')] = 1;
    cls[static_cast<unsigned char>('\\')] = 1;
    for (int c = 0x80; c < 0x100; ++c) cls[c] = 2;
  }
};
constexpr EscapeTable kEscape;

// Length of the valid UTF-8 sequence that starts at s[i] (a byte >= 0x80), or 0.
size_t utf8_sequence(const unsigned char* s, size_t i, size_t n) {
  // The lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF match no range below and give 0, as does a lone
  // continuation byte. A sequence cut off by the end of the text gives 0 too.
  unsigned char b0 = s[i];
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    return (i + 1 < n && (s[i + 1] & 0xC0) == 0x80) ? 2 : 0;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (i + 2 >= n) return 0;
    unsigned char b1 = s[i + 1], b2 = s[i + 2];
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
    if (b0 == 0xE0 && b1 < 0xA0) return 0;   // overlong
    if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (i + 3 >= n) return 0;
    unsigned char b1 = s[i + 1], b2 = s[i + 2], b3 = s[i + 3];
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80 || (b3 & 0xC0) != 0x80) return 0;
    if (b0 == 0xF0 && b1 < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

void print_compact(std::string& out, const Value& v);

void print_scalar(std::string& out, const Value& v) {
  switch (v.type()) {
    case Type::Null:
      out += "null";
      break;
    case Type::Bool:
      out += *v.as_bool() ? "true" : "false";
      break;
    case Type::U64:
      util::append_integer(out, *v.as_u64());
      break;
    case Type::I64:
      util::append_integer(out, *v.as_i64());
      break;
    case Type::F64:
      append_f64(out, *v.as_f64());
      break;
    case Type::String:
      append_quoted(out, *v.as_string());
      break;
    case Type::Array:
    // Nothing to print: both callers handle arrays and objects before they come here.
    case Type::Object:
      break;
  }
}

void print_compact(std::string& out, const Value& v) {
  if (const Array* a = v.as_array()) {
    out.push_back('[');
    bool first = true;
    for (const Value& e : *a) {
      if (!first) out.push_back(',');
      first = false;
      print_compact(out, e);
    }
    out.push_back(']');
  } else if (const Object* o = v.as_object()) {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, e] : *o) {
      if (!first) out.push_back(',');
      first = false;
      append_quoted(out, k);
      out.push_back(':');
      print_compact(out, e);
    }
    out.push_back('}');
  } else {
    print_scalar(out, v);
  }
}

void newline(std::string& out, size_t depth) {
  out.push_back('\n');
  out.append(depth * 2, ' ');
}

// depth is the level of the container itself: its elements go one level deeper and its closing
// bracket returns to depth. The caller has already placed the indentation before the opening
// bracket.
void print_indented(std::string& out, const Value& v, size_t depth) {
  if (const Array* a = v.as_array()) {
    if (a->empty()) {
      out += "[]";
      return;
    }
    out.push_back('[');
    bool first = true;
    for (const Value& e : *a) {
      if (!first) out.push_back(',');
      first = false;
      newline(out, depth + 1);
      print_indented(out, e, depth + 1);
    }
    newline(out, depth);
    out.push_back(']');
  } else if (const Object* o = v.as_object()) {
    if (o->empty()) {
      out += "{}";
      return;
    }
    out.push_back('{');
    bool first = true;
    for (const auto& [k, e] : *o) {
      if (!first) out.push_back(',');
      first = false;
      newline(out, depth + 1);
      append_quoted(out, k);
      out += ": ";
      print_indented(out, e, depth + 1);
    }
    newline(out, depth);
    out.push_back('}');
  } else {
    print_scalar(out, v);
  }
}

}  // namespace

void append_f64(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  if (d == 0) {
    out += std::signbit(d) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e(+|-)xx.
  char sci[32];
  // The longest result has 24 characters, as in -1.7976931348623157e+308, so the buffer suffices;
  // its 17 digits also fit in digits.
  auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  const char* s = sci;
  const char* end = r.ptr;
  if (*s == '-') {
    out.push_back('-');
    ++s;
  }
  char digits[20];
  int n = 0;
  while (s < end && *s != 'e') {
    if (*s != '.') digits[n++] = *s;
    ++s;
  }
  int exp = 0;
  // from_chars accepts a minus but no plus, so a plus is stepped over.
  std::from_chars(s + 1 + (s[1] == '+' ? 1 : 0), end, exp);
  int p = exp + 1;  // position of the decimal point after the first digit
  // A whole number: 100 is "1e+02", so n is 1 and p is 3, which gives "1", two zeros and ".0".
  // 1e16 has p 17 and takes the exponent form.
  if (n <= p && p <= 16) {
    out.append(digits, static_cast<size_t>(n));
    out.append(static_cast<size_t>(p - n), '0');
    out += ".0";
  } else if (0 < p && p < n && p <= 16) {
    // The point falls among the digits: 12.5 has digits 125 and p 2, giving "12", the point and
    // "5".
    out.append(digits, static_cast<size_t>(p));
    out.push_back('.');
    out.append(digits + p, static_cast<size_t>(n - p));
  } else if (-5 < p && p <= 0) {
    // A small fraction: 0.00001 has p -4, so four zeros follow the point. 1e-6 has p -5 and goes
    // to the exponent form.
    out += "0.";
    out.append(static_cast<size_t>(-p), '0');
    out.append(digits, static_cast<size_t>(n));
  } else {
    // The exponent is written without a plus or padding: 1.5e-7 has p -6, and p - 1 gives back -7.
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<size_t>(n - 1));
    }
    out.push_back('e');
    char buf[8];
    auto er = std::to_chars(buf, buf + sizeof buf, p - 1);
    out.append(buf, er.ptr);
  }
}

std::string format_f64(double d) {
  std::string out;
  append_f64(out, d);
  return out;
}

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  out.push_back('"');
  // Bytes that need no change are copied in one piece when something else interrupts them, or at
  // the end.
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  while (i < n) {
    uint8_t cls = kEscape.cls[s[i]];
    if (cls == 0) {
      ++i;
      continue;
    }
    if (cls == 2) {
      size_t len = utf8_sequence(s, i, n);
      if (len) {
        i += len;
        continue;
      }
      // Only the one bad byte is replaced, and reading resumes at the next: 0xC3 followed by "("
      // gives U+FFFD and then "(".
      out.append(text.data() + run, i - run);
      out += "\xEF\xBF\xBD";
      run = ++i;
      continue;
    }
    out.append(text.data() + run, i - run);
    unsigned char c = s[i];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, 6);
      }
    }
    run = ++i;
  }
  out.append(text.data() + run, n - run);
  out.push_back('"');
}

void print_to(std::string& out, const Value& v) { print_compact(out, v); }

void print_pretty_to(std::string& out, const Value& v) { print_indented(out, v, 0); }

std::string print(const Value& v) {
  std::string out;
  print_compact(out, v);
  return out;
}

std::string print_pretty(const Value& v) {
  std::string out;
  print_indented(out, v, 0);
  return out;
}

// ---- Writer ----

void Writer::before_value() {
  // The comma and line break were placed before the key, and the member was counted then, so its
  // value adds neither.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A value outside any container needs no separator.
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_.push_back(',');
  if (pretty_) newline(out_, counts_.size());
}

void Writer::begin_object() {
  before_value();
  // before_value has to run before the push, so that the new object is counted in its parent and
  // not in itself.
  out_.push_back('{');
  counts_.push_back(0);
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  counts_.push_back(0);
}

void Writer::close(char bracket) {
  // With no container open, a surplus end call writes nothing.
  if (counts_.empty()) return;
  uint32_t count = counts_.back();
  counts_.pop_back();
  // After the pop, size is the level of the container being closed, which lines the bracket up
  // with the line that opened it. An empty container stays on one line.
  if (pretty_ && count > 0) newline(out_, counts_.size());
  out_.push_back(bracket);
}

void Writer::end_object() { close('}'); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view k) {
  before_value();
  append_quoted(out_, k);
  out_ += pretty_ ? ": " : ":";
  // Must be set after before_value, which would otherwise take the key for the value of an earlier
  // one.
  after_key_ = true;
}

void Writer::value(const Value& v) {
  before_value();
  if (pretty_)
    print_indented(out_, v, counts_.size());
  else
    print_compact(out_, v);
}

}  // namespace json

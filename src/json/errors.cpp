/*
 * Builds the text of reading errors from two halves: a description of what was found and the
 * caller's words for what was expected. The describe functions turn a number, string or tree value
 * into the first half, and the invalid_ functions join it to the second. Text taken from the input
 * is cut at a fixed number of characters when it is a string value or a variant name, while arrays
 * and objects are named by kind only. Nothing here keeps state; each call returns a new string.
 */
#include "json/errors.h"

#include <charconv>
#include <cmath>

#include "json/print.h"
#include "json/reader.h"
#include "util/text.h"

namespace json {

namespace {

// The most characters of a value sent that an error quotes; a longer one is cut there and "…"
// follows. Errors are answered, and a sync batch's are remembered and journaled: a value of
// megabytes quoted whole would make each of them as large.
constexpr size_t kQuotedChars = 200;

}  // namespace

std::string describe_string(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "string \"";
  size_t i = 0;
  // n counts characters while i counts bytes and is moved on by utf8_next, so a cut never falls
  // inside a multi-byte character.
  for (size_t n = 0; i < s.size(); ++n) {
    // Reached only while text remains: 200 characters are quoted whole, and the 201st is replaced
    // by the ellipsis.
    if (n == kQuotedChars) {
      out += "…";
      break;
    }
    char32_t cp = util::utf8_next(s, i);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
          out += "\\u{";
          if (cp >= 0x10) out.push_back(kHex[cp >> 4]);
          out.push_back(kHex[cp & 15]);
          out.push_back('}');
        } else {
          util::utf8_append(out, cp);
        }
    }
  }
  out.push_back('"');
  return out;
}

namespace {

std::string describe_float(double d) {
  std::string out = "floating point `";
  // NaN and the infinities are named here because append_f64 would write them as null.
  if (std::isnan(d))
    out += "NaN";
  else if (std::isinf(d))
    out += d > 0 ? "inf" : "-inf";
  else
    append_f64(out, d);
  out.push_back('`');
  return out;
}

template <class Int>
std::string describe_integer(Int n) {
  // A 64-bit integer takes at most 20 characters, sign included, so to_chars has room and its
  // error code needs no check.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  std::string out = "integer `";
  out.append(buf, r.ptr);
  out.push_back('`');
  return out;
}

}  // namespace

std::string describe(const Number& n) {
  switch (n.kind) {
    case Number::Kind::U64: return describe_integer(n.u);
    case Number::Kind::I64: return describe_integer(n.i);
    // Leaves the switch for the return below, so the function ends in a return whatever kind
    // holds.
    case Number::Kind::F64: break;
  }
  return describe_float(n.f);
}

std::string describe(const Value& v) {
  switch (v.type()) {
    case Type::Null: return "null";
    case Type::Bool: return *v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Type::U64: return describe_integer(*v.as_u64());
    case Type::I64: return describe_integer(*v.as_i64());
    case Type::F64: return describe_float(*v.as_f64());
    case Type::String: return describe_string(*v.as_string());
    case Type::Array: return "sequence";
    case Type::Object: return "map";
  }
  return "null";
}

// The first argument is meant to be the output of a describe function: for 1.5 where a map is
// wanted, the result is "invalid type: floating point `1.5`, expected a map".
std::string invalid_type(std::string_view unexpected, std::string_view expected) {
  std::string out = "invalid type: ";
  out += unexpected;
  out += ", expected ";
  out += expected;
  return out;
}

std::string invalid_value(std::string_view unexpected, std::string_view expected) {
  std::string out = "invalid value: ";
  out += unexpected;
  out += ", expected ";
  out += expected;
  return out;
}

std::string invalid_length(size_t n, std::string_view expected) {
  std::string out = "invalid length ";
  out += std::to_string(n);
  out += ", expected ";
  out += expected;
  return out;
}

std::string missing_field(std::string_view key) {
  std::string out = "missing field `";
  out += key;
  out.push_back('`');
  return out;
}

std::string duplicate_field(std::string_view key) {
  std::string out = "duplicate field `";
  out += key;
  out.push_back('`');
  return out;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string out = "unknown variant `";
  // The name is copied without the escapes that describe_string applies; only its length is
  // limited. The count is in characters, so 200 two-byte letters still fit.
  out += util::utf8_take(name, kQuotedChars);
  if (util::utf8_count(name) > kQuotedChars) out += "…";
  out += "`, expected ";
  auto quoted = [&](std::string_view n) {
    out.push_back('`');
    out += n;
    out.push_back('`');
  };
  if (names.empty()) {
    out += "there are no variants";
  } else if (names.size() == 1) {
    quoted(names[0]);
  } else if (names.size() == 2) {
    quoted(names[0]);
    out += " or ";
    quoted(names[1]);
  } else {
    out += "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) out += ", ";
      quoted(names[i]);
    }
  }
  return out;
}

}  // namespace json

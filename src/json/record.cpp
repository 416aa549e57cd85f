/*
 * Converts parsed numbers to integer types with range checks, words the error for over-long
 * arrays, and reads, writes and prints string maps and float pairs. Both readers follow one path:
 * check the outer shape, then hand each member or element to the shared `text` or `f32` reader,
 * returning its first error unchanged. Output is filled in place, so after a failure it may hold
 * part of the input.
 */
#include "json/record.h"

#include <cmath>
#include <limits>

namespace json {

util::Status to_i64(const Number& n, int64_t& out) {
  switch (n.kind) {
    case Number::Kind::U64:
      // Compared as unsigned before the cast: 9223372036854775808, one past the largest int64_t,
      // is refused here instead of turning negative.
      if (n.u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return util::err(invalid_value(describe(n), "i64"));
      out = static_cast<int64_t>(n.u);
      return {};
    case Number::Kind::I64:
      out = n.i;
      return {};
    // A float is refused by kind, whatever its value: 3.0 fails as an invalid type, not as an
    // invalid value.
    case Number::Kind::F64:
      break;
  }
  return util::err(invalid_type(describe(n), "i64"));
}

util::Status to_u64(const Number& n, uint64_t& out) {
  switch (n.kind) {
    case Number::Kind::U64:
      out = n.u;
      return {};
    // Refused without looking at `n.i`, so a non-negative integer is accepted only when it arrives
    // as U64.
    case Number::Kind::I64:
      return util::err(invalid_value(describe(n), "u64"));
    case Number::Kind::F64:
      break;
  }
  return util::err(invalid_type(describe(n), "u64"));
}

util::Status to_u16(const Number& n, uint16_t& out) {
  switch (n.kind) {
    case Number::Kind::U64:
      if (n.u > 65535) return util::err(invalid_value(describe(n), "u16"));
      out = static_cast<uint16_t>(n.u);
      return {};
    case Number::Kind::I64:
      return util::err(invalid_value(describe(n), "u16"));
    case Number::Kind::F64:
      break;
  }
  return util::err(invalid_type(describe(n), "u16"));
}

namespace detail {

// Only the content source names the count, with a singular form for 1.
std::string surplus_text(Source s, size_t count) {
  if (s == Source::Value) return "fewer elements in array";
  return count == 1 ? "1 element in sequence" : std::to_string(count) + " elements in sequence";
}

}  // namespace detail

namespace as {

util::Status StringMap::read_text(TextReader& r, type& out) const {
  if (r.peek() != '{') return r.invalid_type("a map");
  out.clear();
  if (auto s = r.begin_object(); !s) return s;
  std::string key;
  for (;;) {
    auto more = r.next_key(key);
    if (!more) return std::move(more).take_error();
    if (!*more) return {};
    if (auto s = r.colon(); !s) return s;
    std::string value;
    if (auto s = text.read_text(r, value); !s) return s;
    // The key is copied, not moved, because `key` is passed to `next_key` again on the next turn.
    out.insert_or_assign(key, std::move(value));
  }
}

util::Status StringMap::read_tree(const Value& v, Source s, type& out) const {
  const Object* o = v.as_object();
  if (!o) return util::err(invalid_type(describe(v), "a map"));
  out.clear();
  for (auto& [key, member] : *o) {
    std::string value;
    if (auto st = text.read_tree(member, s, value); !st) return st;
    // The end hint suits members arriving in key order; it affects speed only, not where an entry
    // lands.
    out.emplace_hint(out.end(), key, std::move(value));
  }
  return {};
}

Value StringMap::write(const type& v) const {
  Object o;
  for (const auto& [key, value] : v) o.emplace_hint(o.end(), key, Value(value));
  return Value(std::move(o));
}

void StringMap::debug(const type& v, std::string& out) const {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : v) {
    if (!first) out += ", ";
    first = false;
    text.debug(key, out);
    out += ": ";
    text.debug(value, out);
  }
  out += '}';
}

namespace {
constexpr char kPair[] = "a tuple of size 2";
}

// A non-finite half becomes null through `f32.write`: (1.5, infinity) gives [1.5, null].
Value F32Pair::write(const type& v) const { return Value(Array{f32.write(v.first), f32.write(v.second)}); }

void F32Pair::debug(const type& v, std::string& out) const {
  out += '(';
  f32.debug(v.first, out);
  out += ", ";
  f32.debug(v.second, out);
  out += ')';
}

util::Status F32Pair::read_text(TextReader& r, type& out) const {
  if (r.peek() != '[') return r.invalid_type(kPair);
  if (auto s = r.begin_array(); !s) return s;
  for (int i = 0; i < 2; ++i) {
    auto more = r.next_element();
    if (!more) return std::move(more).take_error();
    // `i` equals the number of elements already read, so `[1.5]` reports length 1.
    if (!*more) return r.error(invalid_length(static_cast<size_t>(i), kPair));
    if (auto s = f32.read_text(r, i == 0 ? out.first : out.second); !s) return s;
  }
  return r.end_array();
}

util::Status F32Pair::read_tree(const Value& v, Source s, type& out) const {
  const Array* a = v.as_array();
  if (!a) return util::err(invalid_type(describe(v), kPair));
  for (size_t i = 0; i < 2; ++i) {
    if (i >= a->size()) return util::err(invalid_length(i, kPair));
    if (auto st = f32.read_tree((*a)[i], s, i == 0 ? out.first : out.second); !st) return st;
  }
  // Checked after both elements are read, so a bad element is reported before a surplus: ["x", 2,
  // 3] fails on "x", while [1, 2, 3] reports length 3.
  if (a->size() > 2) return util::err(invalid_length(a->size(), detail::surplus_text(s, 2)));
  return {};
}

}  // namespace as
}  // namespace json

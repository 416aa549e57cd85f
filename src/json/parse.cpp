/*
 * Turns JSON text into values by driving a TextReader and handing on the first error it reports. A
 * full parse builds the tree; parse_fields walks the top-level object itself and keeps only
 * scalars.
 */
#include "json/parse.h"

#include "json/reader.h"

namespace json {

util::Result<Value> parse(std::string_view text) { return parse(text, SIZE_MAX); }

util::Result<Value> parse(std::string_view text, size_t max_values) {
  TextReader r(text);
  r.limit_values(max_values);
  // Parsed in place: the tree is never moved from a local into the result.
  util::Result<Value> out{Value()};
  if (auto s = r.tree(*out); !s) return std::move(s).take_error();
  // Without this, text left after the value would go unnoticed.
  if (auto s = r.finish(); !s) return std::move(s).take_error();
  return out;
}

util::Result<Object> parse_fields(std::string_view text) {
  TextReader r(text);
  if (r.peek() != '{') return r.invalid_type("a map");
  if (auto s = r.begin_object(); !s) return std::move(s).take_error();
  Object out;
  std::string key;
  while (true) {
    util::Result<bool> more = r.next_key(key);
    if (!more) return std::move(more).take_error();
    if (!*more) break;
    if (auto s = r.colon(); !s) return std::move(s).take_error();
    const int c = r.peek();
    if (c == '[' || c == '{') {
      if (auto s = r.skip_value(); !s) return std::move(s).take_error();
      // An earlier scalar under this key must go, as the later value wins: {"a":1,"a":[]} yields
      // no "a".
      out.erase(key);
      continue;
    }
    Value v;
    if (auto s = r.value(v); !s) return std::move(s).take_error();
    out.insert_or_assign(key, std::move(v));
  }
  if (auto s = r.finish(); !s) return std::move(s).take_error();
  return out;
}

}  // namespace json

#include "json/parse.h"

#include "json/reader.h"

namespace json {

util::Result<Value> parse(std::string_view text) {
  TextReader r(text);
  // Parsed in place: the tree is never moved from a local into the result.
  util::Result<Value> out{Value()};
  if (auto s = r.value(*out); !s) return std::move(s).take_error();
  if (auto s = r.finish(); !s) return std::move(s).take_error();
  return out;
}

}  // namespace json

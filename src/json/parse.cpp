#include "json/parse.h"

#include "json/reader.h"

namespace json {

util::Result<Value> parse(std::string_view text) {
  TextReader r(text);
  Value v;
  if (auto s = r.value(v); !s) return std::move(s).take_error();
  if (auto s = r.finish(); !s) return std::move(s).take_error();
  return v;
}

}  // namespace json

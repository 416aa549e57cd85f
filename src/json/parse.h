#pragma once
// Parsing a whole JSON text into a value tree.
#include <string_view>

#include "json/value.h"
#include "util/result.h"

namespace json {

// The value of a whole text; only whitespace may follow it. Repeated keys keep the later
// value. Errors are those of json::TextReader, with " at line L column C" (so an empty text
// gives "EOF while parsing a value at line 1 column 0"), and nesting deeper than 127 levels
// fails with "recursion limit exceeded".
util::Result<Value> parse(std::string_view text);
// The same, building at most `max_values` values (scalars, arrays and objects each count
// one): a text of more fails with "too many values", so that a small text of many tiny
// values cannot cost many times its size.
util::Result<Value> parse(std::string_view text, size_t max_values);

// The scalar members of a text that must be an object of plain fields (a request body of a
// few fields): members whose values are arrays or objects are read past without being built,
// so the result costs a small multiple of the text whatever it holds. A repeated key keeps
// its later value (a later array or object drops it). Not an object: the error of `parse`, or
// "invalid type: …, expected a map".
util::Result<Object> parse_fields(std::string_view text);

}  // namespace json

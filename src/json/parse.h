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

}  // namespace json

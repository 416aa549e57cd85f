#pragma once
// The wording of reading errors, shared by every source and every record reader.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "json/value.h"

namespace json {

struct Number;

// What a value is called in an error: "null", "boolean `true`", "integer `-1`",
// "floating point `1.5`", "string \"a\\\"b\"", "sequence", "map".
std::string describe(const Value& v);
std::string describe(const Number& n);
// "string " and the text between double quotes, with a backslash before each double quote
// and backslash, \t \r \n \0 for those characters and \u{hex} for other control characters.
// Only the first 200 characters are quoted; a longer text is followed by "…" there.
std::string describe_string(std::string_view s);

std::string invalid_type(std::string_view unexpected, std::string_view expected);
std::string invalid_value(std::string_view unexpected, std::string_view expected);
std::string invalid_length(size_t n, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "unknown variant `x`, expected " and the names: "`A`", "`A` or `B`", or
// "one of `A`, `B`, `C`"; no names at all gives "there are no variants". A name of more than
// 200 characters is quoted as its first 200 and "…".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

}  // namespace json

#pragma once
// Fresh identifiers (ULIDs) and random tokens.
#include <cstddef>
#include <cstdint>
#include <string>

namespace util {

// Fills `out` from the operating system's random source. Stops the process if the source
// fails: no id or token is ever made from unfilled bytes.
void random_bytes(unsigned char* out, size_t n);

// 26 characters of upper-case Crockford base 32: 48-bit millisecond time, then 80 random bits.
std::string new_id();
// The same, at a given millisecond time (the random part is still fresh).
std::string new_id_at(int64_t ms);

// 2n lowercase hexadecimal characters from n random bytes.
std::string new_token(size_t n);

// Each byte as two lowercase hexadecimal digits, in order.
std::string hex_lower(const unsigned char* data, size_t n);

}  // namespace util

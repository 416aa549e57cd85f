#pragma once
// Digests of secrets: tokens and codes are stored only as their SHA-256 in lowercase hex.
#include <string>
#include <string_view>

namespace auth {

// SHA-256 of the bytes of `text`, as 64 lowercase hexadecimal characters.
std::string sha256_hex(std::string_view text);

// HMAC-SHA256 of the bytes of `text` under `key`, as 64 lowercase hexadecimal characters.
std::string hmac_sha256_hex(std::string_view key, std::string_view text);

// Compares two texts in time that depends only on their lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace auth

#pragma once
// Passwords: the rules a new one must meet, and Argon2id hashes kept as PHC strings
// ("$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>", salt and hash in unpadded base64).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace auth {

// Lengths in characters (Unicode scalar values), not bytes.
inline constexpr size_t kMinPasswordChars = 10;
inline constexpr size_t kMaxPasswordChars = 200;

// "The password needs at least 10 characters" or "The password can have at most 200
// characters"; nothing else is asked of a password.
util::Status check_password_rules(std::string_view password);

// A new password's Argon2id hash (version 19, 19,456 KiB, 2 passes, 1 lane, 16-byte salt from
// the system's random source, 32-byte output) as a PHC string; the rule message, or the text
// of a failure of the random source or of the hash function.
util::Result<std::string> hash_password(std::string_view password);

// True only when `stored` is given and is the hash of `password`. The parameters are read from
// the stored string, so argon2i and argon2d hashes, version 16 and other costs keep verifying.
// Without a stored hash the same work is done against a dummy hash and the answer is false, so
// an unknown address costs as much as a known one.
bool verify_password(const std::optional<std::string>& stored, std::string_view password);

// One PHC string of an Argon2 hash, as read; parameters left out are none.
struct PhcHash {
  std::string algorithm;              // "argon2id", "argon2i", "argon2d" (or anything else read)
  std::optional<uint32_t> version;    // v=
  std::optional<uint32_t> memory;     // m= (KiB)
  std::optional<uint32_t> passes;     // t=
  std::optional<uint32_t> lanes;      // p=
  std::string salt;                   // decoded bytes
  std::string hash;                   // decoded bytes
};

// Reads "$alg[$v=N][$m=M,t=T,p=P]$salt$hash". Parameters may come in any order; each at most
// once; values are decimal without sign. Salt and hash are unpadded standard base64. None when
// the text does not have that shape.
std::optional<PhcHash> parse_phc(std::string_view text);

// Unpadded standard base64 as PHC strings use it, and its strict reverse (none on a character
// outside the alphabet, padding, or a length no encoding has).
std::string phc_base64(std::string_view bytes);
std::optional<std::string> phc_unbase64(std::string_view text);

}  // namespace auth

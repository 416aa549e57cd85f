#pragma once
// Password hashes for test workspaces.
#include <argon2.h>

#include <stdexcept>
#include <string>

namespace test_passwords {

// An Argon2id PHC string of `password` at a tiny cost. Verification reads the cost from the
// string, so tables of sign-ins run fast through the same code that checks real hashes.
inline std::string cheap_hash(const std::string& password) {
  char encoded[128];
  unsigned char out[32];
  if (argon2_hash(1, 64, 1, password.data(), password.size(), "saltsaltsalt", 12, out, sizeof out, encoded,
                  sizeof encoded, Argon2_id, ARGON2_VERSION_13) != ARGON2_OK)
    throw std::runtime_error("argon2");
  return encoded;
}

}  // namespace test_passwords

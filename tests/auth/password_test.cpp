/*
 * Pins down how passwords are accepted, hashed and verified. The length rule runs first and counts
 * characters; hashing then yields a self-describing PHC string holding variant, version, costs,
 * salt and hash. Verification works from that string, so most cases here alter one part of a
 * stored string and expect a plain true or false. The last tests cover the bounds on the hash
 * length and the unpadded base64 that carries salt and hash.
 */
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <argon2.h>

#include "auth/password.h"

namespace {

// Appends whole strings, so a multi-byte character stays intact: "ā" nine times gives 18 bytes but
// 9 characters.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(PasswordRules, LengthInCharacters) {
  const std::string too_short = "The password needs at least 10 characters";
  const std::string too_long = "The password can have at most 200 characters";
  struct Case {
    std::string password;
    std::string error;  // empty: passes
  };
  // Both limits are tested from each side: 9 fails and 10 passes, 200 passes and 201 fails. The
  // multi-byte rows would come out differently if bytes were counted.
  const std::vector<Case> cases = {
      {"", too_short},
      {repeat("a", 9), too_short},
      {repeat("a", 10), ""},
      {repeat("a", 200), ""},
      {repeat("a", 201), too_long},
      {repeat("ā", 9), too_short},   // 18 bytes, 9 characters
      {repeat("ā", 10), ""},         // 20 bytes
      {repeat("€", 200), ""},        // 600 bytes
      {repeat("€", 201), too_long},
      {repeat(" ", 10), ""},         // spaces count and are not trimmed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    util::Status s = auth::check_password_rules(c.password);
    EXPECT_EQ(s.ok(), c.error.empty());
    if (!s) {
      EXPECT_EQ(s.error(), c.error);
    }
  }
}

TEST(PasswordHash, NewHashesAreArgon2idPhcStringsWithFreshSalts) {
  const std::string password = "correct horse battery";
  util::Result<std::string> a = auth::hash_password(password);
  util::Result<std::string> b = auth::hash_password(password);
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  // Unpadded base64 holds 6 bits a character, so a 16-byte salt takes 22 characters and a 32-byte
  // hash takes 43.
  const std::regex shape(R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})");
  EXPECT_TRUE(std::regex_match(*a, shape)) << *a;
  // 31 characters up to and including the dollar sign before the salt, 22 of salt, one more dollar
  // sign and 43 of hash make 97.
  EXPECT_EQ(a->size(), 97u);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(auth::verify_password(*a, password));
  EXPECT_TRUE(auth::verify_password(*b, password));
  EXPECT_FALSE(auth::verify_password(*a, "correct horse batterY"));
  // Hashing applies the length rule itself, so a caller that skips the check still gets its error.
  EXPECT_EQ(auth::hash_password("short").error(), "The password needs at least 10 characters");
}

TEST(PasswordHash, NoStoredHashNeverVerifies) {
  EXPECT_FALSE(auth::verify_password(std::nullopt, "tarvo-no-such-account"));
  EXPECT_FALSE(auth::verify_password(std::nullopt, "any password at all"));
  EXPECT_FALSE(auth::verify_password(std::string(), "any password at all"));
}

// The reference implementation's published vectors for "password" with the salt "somesalt"
// (64 MiB each).
TEST(PasswordHash, PublishedVectors) {
  // The variant, version and cost must come from the string: these two differ from each other and
  // from what new hashes use.
  EXPECT_TRUE(auth::verify_password(
      std::string("$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$CTFhFdXPJO1aFaMaO6Mm5c8y7cJHAph8ArZWb2GRPPc"), "password"));
  EXPECT_TRUE(auth::verify_password(
      std::string("$argon2i$v=16$m=65536,t=2,p=1$c29tZXNhbHQ$9sTbSlTio3Biev89thdrlKKiCaYsjjYVJxGAL3swxpQ"), "password"));
}

// "password" with the salt "somesalt" at a small cost (m=64,t=1,p=1), version 19 and 16.
constexpr std::string_view kSalt = "c29tZXNhbHQ";
constexpr std::string_view kHash19 = "cpx6VEQbwTVZvcpxNIxOVUWZ5xnAipUmAe1cg2GMG70";
constexpr std::string_view kHash16 = "BNNN5hUxEQkUk67iF/12o/X1a4Jvvi9IzrjXfdGe2so";

// The head ends before the dollar sign that precedes the salt. The defaults form a matching
// version 19 pair, so a case changes just the part it is about.
std::string phc(std::string_view head, std::string_view hash = kHash19, std::string_view salt = kSalt) {
  return std::string(head) + "$" + std::string(salt) + "$" + std::string(hash);
}

TEST(PasswordHash, StoredStrings) {
  struct Case {
    std::string name;
    std::string stored;
    bool verifies;
  };
  // The refused rows fail in two ways. Some are malformed, such as a repeated parameter or
  // padding; others are well formed but describe another computation, such as t=2, whose result
  // differs from the stored hash. The two rows without a version belong together: the version 19
  // hash passes and the version 16 hash does not.
  const std::vector<Case> cases = {
      {"as the library writes it", phc("$argon2id$v=19$m=64,t=1,p=1"), true},
      {"version 16", phc("$argon2id$v=16$m=64,t=1,p=1", kHash16), true},
      {"parameters in another order", phc("$argon2id$v=19$p=1,t=1,m=64"), true},
      {"no version reads as 19", phc("$argon2id$m=64,t=1,p=1"), true},
      {"no version is not 16", phc("$argon2id$m=64,t=1,p=1", kHash16), false},
      {"version 18", phc("$argon2id$v=18$m=64,t=1,p=1"), false},
      {"another variant than the hash's", phc("$argon2d$v=19$m=64,t=1,p=1"), false},
      {"another algorithm", phc("$scrypt$v=19$m=64,t=1,p=1"), false},
      {"another cost", phc("$argon2id$v=19$m=64,t=2,p=1"), false},
      {"a cost the hash function refuses", phc("$argon2id$v=19$m=1,t=1,p=1"), false},
      {"a parameter twice", phc("$argon2id$v=19$m=64,t=1,p=1,t=1"), false},
      {"a parameter missing", phc("$argon2id$v=19$m=64,t=1"), false},
      {"an unknown parameter", phc("$argon2id$v=19$m=64,t=1,p=1,x=1"), false},
      {"a signed parameter", phc("$argon2id$v=19$m=+64,t=1,p=1"), false},
      {"no salt", "$argon2id$v=19$m=64,t=1,p=1$" + std::string(kHash19), false},
      {"bad base64 in the hash", phc("$argon2id$v=19$m=64,t=1,p=1", "cpx6VEQbwTVZvcpxNIxOVUWZ5xnAipUmAe1cg2GMG7*"), false},
      {"bad base64 in the salt", phc("$argon2id$v=19$m=64,t=1,p=1", kHash19, "c29tZXNhbHQ="), false},
      {"padded base64", phc("$argon2id$v=19$m=64,t=1,p=1", std::string(kHash19) + "="), false},
      {"something after the hash", phc("$argon2id$v=19$m=64,t=1,p=1") + "$", false},
      {"not a PHC string", "password", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.stored);
    EXPECT_EQ(auth::verify_password(c.stored, "password"), c.verifies);
  }
  EXPECT_FALSE(auth::verify_password(phc("$argon2id$v=19$m=64,t=1,p=1"), "Password"));
}

TEST(PasswordHash, OutputLengthsOutsideTenToSixtyFourBytesAreRefused) {
  // Each string is a true hash of "password", made at a small cost by the library itself, so
  // only the length rule can refuse it.
  struct Case {
    size_t bytes;
    bool verifies;
  };
  for (const Case& c : std::vector<Case>{{9, false}, {10, true}, {64, true}, {65, false}}) {
    SCOPED_TRACE(c.bytes);
    std::vector<char> out(c.bytes), encoded(256);
    // The library takes time before memory, so 1, 64, 1 here is what the string spells as
    // m=64,t=1,p=1.
    ASSERT_EQ(argon2_hash(1, 64, 1, "password", 8, "somesalt", 8, out.data(), out.size(), encoded.data(),
                          encoded.size(), Argon2_id, ARGON2_VERSION_13),
              ARGON2_OK);
    EXPECT_EQ(auth::verify_password(std::string(encoded.data()), "password"), c.verifies);
  }
}

TEST(PhcBase64, RoundTripAndStrictness) {
  for (std::string bytes : {"", "a", "ab", "abc", "abcd", "\xff\x00\x10"}) {
    const std::string text = auth::phc_base64(bytes);
    EXPECT_EQ(text.find('='), std::string::npos);
    EXPECT_EQ(auth::phc_unbase64(text), bytes);
  }
  // "a" and "abcde" leave a single character over, whose 6 bits cannot fill a byte. The others
  // hold padding, a space and the URL-safe alphabet's characters.
  for (std::string_view bad : {"a", "ab=", "a b", "ab-_", "abcde"}) EXPECT_FALSE(auth::phc_unbase64(bad)) << bad;
}

}  // namespace

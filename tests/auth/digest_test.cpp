/*
 * Checks the SHA-256 helper against known lower-case hex digests, and the constant-time comparison
 * on equal, differing and unequally long texts.
 */
#include <gtest/gtest.h>

#include "auth/digest.h"

TEST(Sha256Hex, StandardVectors) {
  EXPECT_EQ(auth::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(auth::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes, the 0x80 byte and the 8-byte length make 65, so the padding spills into a
  // second block.
  EXPECT_EQ(auth::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(auth::sha256_hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(ConstantTimeEqual, ComparesWholeTexts) {
  EXPECT_TRUE(auth::constant_time_equal("", ""));
  EXPECT_TRUE(auth::constant_time_equal("abc", "abc"));
  EXPECT_FALSE(auth::constant_time_equal("abc", "abd"));
  EXPECT_FALSE(auth::constant_time_equal("abc", "abcd"));
}

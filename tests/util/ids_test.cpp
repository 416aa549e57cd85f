/*
 * Checks the shape of generated ids and tokens, and that ids sort by the time they were made.
 */
#include <gtest/gtest.h>

#include <set>

#include "util/ids.h"

namespace {
const std::string kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
}

TEST(NewId, ShapeAndTimePrefix) {
  for (int i = 0; i < 200; ++i) {
    std::string id = util::new_id();
    ASSERT_EQ(id.size(), 26u);
    // 26 characters of 5 bits hold 130 bits, two more than a 128-bit id needs, so the first
    // character stays at 7 or below.
    EXPECT_NE(std::string("01234567").find(id[0]), std::string::npos) << id;
    for (char c : id) EXPECT_NE(kAlphabet.find(c), std::string::npos) << id;
  }
}

TEST(NewId, EncodesTheMillisecondTime) {
  // 1,700,000,000,123 ms = → "01HF7YAT3V" in Crockford base 32.
  std::string a = util::new_id_at(1700000000123);
  std::string b = util::new_id_at(1700000000123);
  EXPECT_EQ(a.substr(0, 10), "01HF7YAT3V");
  EXPECT_EQ(a.substr(0, 10), b.substr(0, 10));
  EXPECT_NE(a, b);
  std::string later = util::new_id_at(1700000000124);
  EXPECT_LT(a, later);
  EXPECT_LT(b, later);
  EXPECT_EQ(util::new_id_at(0).substr(0, 10), "0000000000");
  // The largest 48-bit time fills the ten-character prefix.
  EXPECT_EQ(util::new_id_at(0xFFFFFFFFFFFF).substr(0, 10), "7ZZZZZZZZZ");
}

TEST(NewToken, LengthAndAlphabet) {
  EXPECT_EQ(util::new_token(0), "");
  std::set<std::string> seen;
  for (size_t n : {8u, 16u, 24u, 32u}) {
    std::string t = util::new_token(n);
    // Each byte becomes two hex digits, so 8 gives 16 characters.
    EXPECT_EQ(t.size(), 2 * n);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 4u);
}

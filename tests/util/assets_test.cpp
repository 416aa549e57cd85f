/*
 * Checks that font files can be looked up by name in the program's own assets and that their bytes
 * match known SHA-256 digests.
 */
#include <gtest/gtest.h>

#include "auth/digest.h"
#include "util/assets.h"

TEST(Assets, FontsAreEmbeddedByteForByte) {
  const std::pair<const char*, const char*> fonts[] = {
      {"fonts/Inter-Regular.ttf", "58317698c705419dc44168fe3aa497f2c576feae42939e5c2916aac51f7b3021"},
      {"fonts/Inter-Medium.ttf", "036f9d5c58956015e4a6c49fb05c165089007521e2420d2b25afb46b2a56a086"},
      {"fonts/Inter-SemiBold.ttf", "ec507f0cfd9191598518c161000acb74e7dfedfbb9ed121b919ae45929acca0d"},
      {"fonts/Inter-Bold.ttf", "cf597ef470a2690b84c001863305e7ed6d8168b7cfee20da1ad572dd04e565dc"},
      {"fonts/NotoSansSymbols2-Regular.ttf", "f67f40c65f929f029827ab37cfdc4897dfd9ae3c28d9e98ba46e0d52e39eb97e"},
      {"fonts/NotoSansMath-Regular.ttf", "b4a1dfdbfa13b4755e5eac20cb25c1d17ed5a745ceb89639595e8cf45a2b1e07"},
  };
  // A replaced or altered font changes its digest, so the table has to be updated together with
  // the font file. The `ASSERT` stops before a missing asset is dereferenced.
  for (const auto& [name, sha] : fonts) {
    auto data = util::asset(name);
    ASSERT_TRUE(data.has_value()) << name;
    EXPECT_EQ(auth::sha256_hex(*data), sha) << name;
  }
  EXPECT_TRUE(util::asset("fonts/LICENSE-Inter.txt").has_value());
  // An unknown name gives an empty result and not an exception.
  EXPECT_FALSE(util::asset("fonts/missing.ttf").has_value());
  EXPECT_FALSE(util::asset("").has_value());
}

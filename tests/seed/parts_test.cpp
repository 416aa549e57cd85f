// The pieces the sample workspace is built from: people and artboards written as HTML.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "seed.h"

namespace {

using model::NodeKind;

// Checks a seeded user's colour, id and token, and the flat node list made from a piece of HTML,
// where each parent stands before its children. is_hex wants the exact length and lowercase
// digits.
bool is_hex(const std::string& s, size_t len) {
  return s.size() == len && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

TEST(StarterParts, UserAndArtboard) {
  model::User u = seed::user("Ann", "ann@example.com", 9);
  // Position 9 gets colour 1, so positions wrap round the palette.
  EXPECT_EQ(u.color, model::kPalette[1]);
  EXPECT_EQ(u.id.size(), 26u);
  EXPECT_TRUE(is_hex(u.token, 48));
  EXPECT_NE(seed::user("Ann", "ann@example.com", 0).token, u.token);

  // Five nodes result: the board, the paragraph, the section and its two children. The leading
  // line break adds none.
  auto nodes = seed::artboard_with("Board", "\n<p>Hi</p><section><h2>A</h2><p>B</p></section>", 7, 300, 200);
  ASSERT_EQ(nodes.size(), 5u);
  EXPECT_EQ(nodes[0].name, "Board");
  EXPECT_EQ(nodes[0].kind, NodeKind::Artboard);
  EXPECT_FALSE(nodes[0].parent);
  EXPECT_EQ(nodes[0].style.fill, "#ffffff");
  EXPECT_EQ(nodes[0].style.layout, model::Layout::Column);
  EXPECT_EQ(std::make_tuple(nodes[0].x, nodes[0].y, nodes[0].w, nodes[0].h), std::make_tuple(7.0f, 0.0f, 300.0f, 200.0f));
  EXPECT_EQ(nodes[1].parent, nodes[0].id);
  EXPECT_EQ(nodes[1].text, "Hi");
  EXPECT_EQ(nodes[2].kind, NodeKind::Frame);
  EXPECT_EQ(nodes[3].parent, nodes[2].id);
  EXPECT_EQ(nodes[4].parent, nodes[2].id);
}

}  // namespace

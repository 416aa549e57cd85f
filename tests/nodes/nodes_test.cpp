#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "nodes.h"

using model::Node;

namespace {

Node nd(std::string id, std::optional<std::string> parent, float x, float y, float w = 50.0f) {
  Node n = mcp::new_node(model::NodeKind::Frame, std::move(parent), "N " + id, x, y, w, 40.0f);
  n.id = std::move(id);
  n.page = "p1";
  return n;
}

TEST(NewNode, SameDefaultsForEveryKind) {
  const Node text = mcp::new_node(model::NodeKind::Text, std::string("frame"), "Title", 1.0f, 2.0f, 3.0f, 4.0f);
  EXPECT_EQ(text.id.size(), 26u);
  EXPECT_EQ(text.parent, "frame");
  EXPECT_EQ(text.kind, model::NodeKind::Text);
  EXPECT_EQ(text.name, "Title");
  EXPECT_EQ(text.x, 1.0f);
  EXPECT_EQ(text.h, 4.0f);
  EXPECT_TRUE(text.visible);
  EXPECT_FALSE(text.locked);
  EXPECT_TRUE(text.text.empty() && text.tag.empty() && text.updated_by.empty() && text.page.empty());

  model::Style want;
  want.opacity = 1.0f;
  want.color = "#111111";
  want.font_size = 16.0f;
  want.font_weight = 400;
  EXPECT_EQ(text.style, want);

  const Node rect = mcp::new_node(model::NodeKind::Rect, std::nullopt, "Box", 0, 0, 10, 10);
  EXPECT_EQ(rect.style, want);
  EXPECT_EQ(rect.parent, std::nullopt);
  EXPECT_NE(rect.id, text.id);
}

TEST(Duplicate, TopLevelNodeMovesRightOfItself) {
  model::File f;
  f.nodes = {nd("board", std::nullopt, 100.0f, 30.0f, 400.0f)};
  const std::vector<Node> out = mcp::duplicate(f, "board");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].x, 620.0f);
  EXPECT_EQ(out[0].y, 30.0f);
  EXPECT_EQ(out[0].page, "p1");
  EXPECT_EQ(out[0].name, "N board copy");
  EXPECT_EQ(out[0].parent, std::nullopt);
  EXPECT_NE(out[0].id, "board");

  Node expected = f.nodes[0];  // every other field is copied
  expected.id = out[0].id;
  expected.name = out[0].name;
  expected.x = 620.0f;
  EXPECT_EQ(out[0], expected);
}

TEST(Duplicate, FrameWithDescendants) {
  model::File f;
  f.nodes = {nd("board", std::nullopt, 0, 0), nd("grand", "b", 5, 6), nd("frame", "board", 10, 20),
             nd("a", "frame", 1, 2),  nd("b", "frame", 3, 4), nd("elsewhere", "board", 0, 0)};
  const std::vector<Node> out = mcp::duplicate(f, "frame");
  ASSERT_EQ(out.size(), 4u);
  const Node& frame = out[0];
  EXPECT_EQ(frame.parent, "board");  // a sibling of the source
  EXPECT_EQ(frame.name, "N frame copy");
  EXPECT_EQ(frame.x, 26.0f);
  EXPECT_EQ(frame.y, 36.0f);
  EXPECT_EQ(out[1].name, "N a");
  EXPECT_EQ(out[1].parent, frame.id);
  EXPECT_EQ(out[1].x, 1.0f);
  EXPECT_EQ(out[2].name, "N b");
  EXPECT_EQ(out[2].parent, frame.id);
  EXPECT_EQ(out[3].name, "N grand");
  EXPECT_EQ(out[3].parent, out[2].id);
  EXPECT_EQ(out[3].y, 6.0f);

  std::set<std::string> ids;
  for (const Node& n : out) ids.insert(n.id);
  for (const Node& n : f.nodes) EXPECT_EQ(ids.count(n.id), 0u);
  EXPECT_EQ(ids.size(), 4u);

  const std::vector<Node> again = mcp::duplicate(f, "frame");
  for (const Node& n : again) EXPECT_EQ(ids.count(n.id), 0u);  // fresh ids every time
}

TEST(Duplicate, MissingNodeGivesNothing) {
  model::File f;
  f.nodes = {nd("board", std::nullopt, 0, 0)};
  EXPECT_TRUE(mcp::duplicate(f, "missing").empty());
  EXPECT_TRUE(mcp::duplicate(model::File{}, "").empty());
}

TEST(Duplicate, RepeatedIdsStayOneTree) {
  model::File f;
  // The first "k" is a root elsewhere; the second is the frame's child. The copies still form
  // one tree under the top copy.
  f.nodes = {nd("k", std::nullopt, 0, 0), nd("frame", std::nullopt, 0, 0), nd("k", "frame", 1, 1),
             nd("loop", "loop", 0, 0)};
  const std::vector<Node> out = mcp::duplicate(f, "frame");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].parent, out[0].id);

  const std::vector<Node> self = mcp::duplicate(f, "loop");
  ASSERT_EQ(self.size(), 1u);
  EXPECT_EQ(self[0].parent, "loop");
  EXPECT_EQ(self[0].x, 16.0f);
}

TEST(CollectNodeIds, KeepsOrder) {
  model::File f;
  f.nodes = {nd("a", std::nullopt, 0, 0), nd("b", "a", 0, 0), nd("c", "a", 0, 0)};
  EXPECT_EQ(mcp::collect_node_ids(f.children("a")), (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(mcp::collect_node_ids({}).empty());
}

}  // namespace

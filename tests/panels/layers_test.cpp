// The layer tree's decisions: its rows and their order, labels, selection and the header's
// location text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tree.h"
#include "panels/layers.h"

namespace {

using K = model::NodeKind;

// Gives a node either a parent or a page, never both. An empty parent makes a root on `page`; with
// a parent the page argument is dropped, so a child's page follows from its ancestors.
model::Node node(std::string id, K kind, std::string name, std::string parent = "", std::string page = "P") {
  model::Node n;
  n.id = std::move(id);
  n.kind = kind;
  n.name = std::move(name);
  if (!parent.empty())
    n.parent = std::move(parent);
  else
    n.page = std::move(page);
  return n;
}

// "id@depth" for each row.
std::vector<std::string> shown(const model::File& f, const std::string& page) {
  const app::Children children(f);
  std::vector<std::string> out;
  for (const layers::Row& r : layers::rows(f, page, children)) out.push_back(r.node->id + "@" + std::to_string(r.depth));
  return out;
}

TEST(Layers, RootsAndChildrenInReverseNodeOrder) {
  model::File f;
  // "other" passes an empty parent just to reach the page argument. On page P the roots come out
  // as C, B, A. Under A, a2 was added after a1 and so comes first, with its own children y and x
  // directly below it before a1 follows.
  f.nodes = {node("A", K::Artboard, "A"),      node("B", K::Artboard, "B"),      node("C", K::Artboard, "C"),
             node("a1", K::Text, "a1", "A"),   node("a2", K::Frame, "a2", "A"),  node("x", K::Rect, "x", "a2"),
             node("y", K::Ellipse, "y", "a2"), node("other", K::Artboard, "o", "", "Q")};
  EXPECT_EQ(shown(f, "P"), (std::vector<std::string>{"C@0", "B@0", "A@0", "a2@1", "y@2", "x@2", "a1@1"}));
  EXPECT_EQ(shown(f, "Q"), (std::vector<std::string>{"other@0"}));
  EXPECT_TRUE(shown(f, "none").empty());
}

TEST(Layers, DeepAndLoopedTreesStayBounded) {
  // A chain 10,000 deep: the rows stop at the depth bound, without recursion.
  model::File f;
  f.nodes.push_back(node("n0", K::Frame, "n0"));
  // Each node names the one pushed just before it as its parent, so the file is a single path with
  // one node per depth.
  for (int i = 1; i < 10000; ++i)
    f.nodes.push_back(node("n" + std::to_string(i), K::Frame, "", "n" + std::to_string(i - 1)));
  const std::vector<std::string> rows = shown(f, "P");
  // Depths 0 to the bound each give one row, hence the + 1. The last row, n200 at depth 200, also
  // pins the bound's value, which makes 201 rows here.
  ASSERT_EQ(rows.size(), static_cast<size_t>(app::kMaxTreeDepth) + 1);
  EXPECT_EQ(rows.back(), "n200@200");

  // A node listed twice under one parent id whose copy points back up the path is shown once
  // per path and never loops.
  model::File loop;
  // The walk goes from R to S, and S's child is again an "R". That id is already on the path, so
  // the row is left out and the walk ends after two rows.
  loop.nodes = {node("R", K::Frame, "R"), node("S", K::Frame, "S", "R"), node("R", K::Frame, "R again", "S")};
  EXPECT_EQ(shown(loop, "P"), (std::vector<std::string>{"R@0", "S@1"}));
}

TEST(Layers, Labels) {
  model::Node heading = node("h", K::Text, "Heading");
  heading.text = "Welcome to the product tour of the year";
  // A text node named "Heading" is labelled by its text, cut to 28 characters with the trailing
  // space kept. "Title" below keeps its name, and so does the frame, since only text nodes are
  // treated this way.
  EXPECT_EQ(layers::label(heading), "Welcome to the product tour ");
  model::Node title = node("t", K::Text, "Title");
  title.text = "Hello";
  EXPECT_EQ(layers::label(title), "Title");
  model::Node frame = node("f", K::Frame, "Heading");
  frame.text = "Not a text";
  EXPECT_EQ(layers::label(frame), "Heading");
  model::Node para = node("p", K::Text, "Paragraph");
  para.text = "Ääkkösiä ja emoji \U0001F600 mukana, yli kaksikymmentäkahdeksan";
  // Also 28 characters, counted as code points: the emoji and each "ä" count as one, so a cut by
  // bytes would end earlier.
  EXPECT_EQ(layers::label(para), "Ääkkösiä ja emoji \U0001F600 mukana, ");

  EXPECT_EQ(layers::fit("Welcome to the product tour ", 200.0f), "Welcome to the product tour ");
  // The ellipsis takes up room too: ten characters and "…" are what 67 points hold.
  EXPECT_EQ(layers::fit("Welcome to the product tour ", 67.0f), "Welcome to…");
  EXPECT_EQ(layers::fit("abc", 20.0f), "abc");
  // 230 less the indent of 6 leaves 224, and 26 more are set aside, giving 198. The flag takes
  // another 14. With an indent of 220 the sum would be -16, so the floor of 20 applies.
  EXPECT_EQ(layers::label_room(230.0f, 6.0f, false), 198.0f);
  EXPECT_EQ(layers::label_room(230.0f, 6.0f, true), 184.0f);
  EXPECT_EQ(layers::label_room(230.0f, 220.0f, false), 20.0f);

  // A hidden node is faint whatever its selection; the selected colour marks selection and
  // agents' work.
  EXPECT_EQ(layers::label_ink(true, true, false), layers::Ink::Faint);
  EXPECT_EQ(layers::label_ink(false, true, false), layers::Ink::Selected);
  EXPECT_EQ(layers::label_ink(false, false, true), layers::Ink::Selected);
  EXPECT_EQ(layers::label_ink(false, false, false), layers::Ink::Normal);
}

TEST(Layers, ClicksAndShiftClicks) {
  std::vector<std::string> sel = {"a", "b", "c"};
  layers::click(sel, "b", true);
  EXPECT_EQ(sel, (std::vector<std::string>{"a", "c"}));
  layers::click(sel, "d", true);
  EXPECT_EQ(sel, (std::vector<std::string>{"a", "c", "d"}));
  // Without Shift the clicked row replaces the selection, even when it was already one of several
  // selected.
  layers::click(sel, "c", false);
  EXPECT_EQ(sel, (std::vector<std::string>{"c"}));
  sel.clear();
  layers::click(sel, "x", true);
  EXPECT_EQ(sel, (std::vector<std::string>{"x"}));
}

TEST(Layers, LocationTooltip) {
  model::Workspace ws;
  ws.teams = {{"t1", "Studio", {}}};
  // p1 and p2 differ only in their id and the private flag, so the "(private)" suffix must come
  // from the flag. p3 names a team that is not in the workspace.
  ws.projects = {{"p1", "t1", "Website", true, "u1", {}}, {"p2", "t1", "Website", false, "u1", {}},
                 {"p3", "gone", "Orphan", false, "u1", {}}};
  model::File f;
  f.project_id = "p1";
  EXPECT_EQ(layers::location(ws, &f), "Studio / Website (private)");
  f.project_id = "p2";
  EXPECT_EQ(layers::location(ws, &f), "Studio / Website");
  f.project_id = "p3";
  // A part that can't be found is left empty while the separator stays. An unknown project loses
  // both parts, and a null file gives the same text.
  EXPECT_EQ(layers::location(ws, &f), " / Orphan");
  f.project_id = "missing";
  EXPECT_EQ(layers::location(ws, &f), " / ");
  EXPECT_EQ(layers::location(ws, nullptr), " / ");
}

}  // namespace

/*
 * Checks the layout pass on small files built by hand. A test lists its nodes as entries,
 * make_file turns them into a file, and layout_file or layout_node writes positions and sizes back
 * into those same nodes. Style tweaks are small functions, joined by with, that change a node
 * after its defaults are set. The expected boxes are worked out by hand and compared exactly,
 * mostly through expect_box, so a changed rounding or a lost gap shows up as a failure. The order
 * of the entries matters, because siblings flow in list order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fonts.h"
#include "layout.h"
#include "model/records.h"

namespace {

using model::Align;
using model::Layout;
using model::Node;
using model::NodeKind;
using model::Style;

// Small files written as lists of nodes: id, parent ("" for a root), kind, box and style.
struct Entry {
  // The tweak comes before the kind and the text, so an entry that needs a kind but no tweak has
  // to pass something in its place, such as nothing.
  Entry(std::string id, std::string parent, float x, float y, float w, float h,
        std::function<void(Node&)> tweak = nullptr, NodeKind kind = NodeKind::Frame,
        std::string text = "")
      : id(std::move(id)), parent(std::move(parent)), x(x), y(y), w(w), h(h),
        tweak(std::move(tweak)), kind(kind), text(std::move(text)) {}
  std::string id;
  std::string parent;
  float x, y, w, h;
  // May be empty; make_file tests it before the call, since calling an empty std::function throws.
  std::function<void(Node&)> tweak;
  NodeKind kind;
  std::string text;
};

// Adds the nodes in entry order and never calls reindex, so these tests hand the layout a file
// whose index was not built here.
model::File make_file(const std::vector<Entry>& specs) {
  model::File file;
  file.id = "f";
  for (const Entry& s : specs) {
    Node n;
    n.id = s.id;
    // An empty parent leaves the optional unset, which is what makes a node a root. Storing ""
    // instead would make it the child of a node with an empty id.
    if (!s.parent.empty()) n.parent = s.parent;
    n.kind = s.kind;
    n.x = s.x, n.y = s.y, n.w = s.w, n.h = s.h;
    n.text = s.text;
    n.page = "p";
    n.style.font_size = 16.0f;
    n.style.font_weight = 400;
    n.style.opacity = 1.0f;
    // Runs after all the defaults, so a tweak can override any of them, the kind and the box
    // included.
    if (s.tweak) s.tweak(n);
    file.nodes.push_back(std::move(n));
  }
  return file;
}

// Returns the first node with the id, which the test with repeated ids relies on. An unknown id
// throws, so a mistyped name fails the test instead of reading a node that is not there. The
// reference points into the file and is good only while its node list is not resized.
const Node& node(const model::File& file, std::string_view id) {
  for (const Node& n : file.nodes) {
    if (n.id == id) return n;
  }
  throw std::runtime_error("no node " + std::string(id));
}

// The returned function captures its values by copy, so it can be stored in an entry and run after
// this call has ended.
auto row(float pad, float gap, Align align = Align::Start) {
  return [=](Node& n) {
    n.style.layout = Layout::Row;
    n.style.padding = pad;
    n.style.gap = gap;
    n.style.align_items = align;
  };
}
auto column(float pad, float gap, Align align = Align::Start) {
  return [=](Node& n) {
    n.style.layout = Layout::Column;
    n.style.padding = pad;
    n.style.gap = gap;
    n.style.align_items = align;
  };
}
// Joins several tweaks into one. The comma fold runs them from left to right, so where two set the
// same field the later one wins.
template <class... F>
auto with(F... fs) {
  return [=](Node& n) { (fs(n), ...); };
}
void hug_w(Node& n) { n.style.hug_width = true; }
void hug_h(Node& n) { n.style.hug_height = true; }
void fill(Node& n) { n.style.fill_width = true; }
void absolute(Node& n) { n.style.absolute = true; }
void hidden(Node& n) { n.visible = false; }
void nothing(Node&) {}

struct Box {
  float x, y, w, h;
};
// Compares floats with no tolerance. A wanted value must therefore be exactly what the layout
// computes, and the id in the message tells which node differs.
void expect_box(const model::File& f, std::string_view id, Box want) {
  const Node& n = node(f, id);
  EXPECT_EQ(n.x, want.x) << id;
  EXPECT_EQ(n.y, want.y) << id;
  EXPECT_EQ(n.w, want.w) << id;
  EXPECT_EQ(n.h, want.h) << id;
}

TEST(Layout, RowPlacesChildrenWithPaddingAndGap) {
  // The children start at 99, 99 to show that a row overwrites old positions. The second one lands
  // at 10 + 50 + 8 = 68.
  auto f = make_file({{"r", "", 0, 0, 300, 100, row(10, 8)},
                      {"a", "r", 99, 99, 50, 20},
                      {"b", "r", 99, 99, 30, 40}});
  layout::layout_file(f);
  expect_box(f, "a", {10, 10, 50, 20});
  expect_box(f, "b", {68, 10, 30, 40});
  expect_box(f, "r", {0, 0, 300, 100});

  auto hug = make_file({{"r", "", 5, 6, 300, 100, with(row(10, 8), hug_w, hug_h)},
                        {"a", "r", 0, 0, 50, 20},
                        {"b", "r", 0, 0, 30, 40}});
  layout::layout_file(hug);
  expect_box(hug, "r", {5, 6, 108, 60});  // 20 + 50 + 8 + 30 wide, 40 + 20 high
}

TEST(Layout, RowAlignsAcrossItsHeight) {
  // The inner height is 100 - 2*10 = 80. Centred, "a" sits at (80 - 20) / 2 + 10 = 40 and "b" at
  // (80 - 40) / 2 + 10 = 30; at the end they sit at 90 - 20 = 70 and 90 - 40 = 50.
  const struct {
    Align align;
    float ya, yb;
  } cases[] = {{Align::Start, 10, 10}, {Align::Center, 40, 30}, {Align::End, 70, 50}};
  for (const auto& tc : cases) {
    auto f = make_file({{"r", "", 0, 0, 300, 100, row(10, 0, tc.align)},
                        {"a", "r", 0, 0, 50, 20},
                        {"b", "r", 0, 0, 30, 40}});
    layout::layout_file(f);
    EXPECT_EQ(node(f, "a").y, tc.ya) << int(tc.align);
    EXPECT_EQ(node(f, "b").y, tc.yb) << int(tc.align);
  }
  // Positions are not rounded: (100 - 20 - 15) / 2 + 10.
  auto f = make_file({{"r", "", 0, 0, 300, 100, row(10, 0, Align::Center)},
                      {"a", "r", 0, 0, 50, 15}});
  layout::layout_file(f);
  EXPECT_EQ(node(f, "a").y, 42.5f);
}

TEST(Layout, RowSharesFreeWidthBetweenFillChildren) {
  // A share is the free width divided by two, but at least 20. With 50 fixed it is (200 - 50) / 2
  // = 75; with 190 it would be 5 and with 200 it would be 0, so both become 20 and the children
  // run past the row's edge.
  const struct {
    float fixed;
    float share;
  } cases[] = {{50, 75}, {190, 20}, {200, 20}};
  for (const auto& tc : cases) {
    // The fill children's own width of 5 must count neither as fixed width nor towards the share.
    auto f = make_file({{"r", "", 0, 0, 200, 50, row(0, 0)},
                        {"a", "r", 0, 0, tc.fixed, 10},
                        {"b", "r", 0, 0, 5, 10, fill},
                        {"c", "r", 0, 0, 5, 10, fill}});
    layout::layout_file(f);
    EXPECT_EQ(node(f, "b").w, tc.share) << tc.fixed;
    EXPECT_EQ(node(f, "c").w, tc.share) << tc.fixed;
    EXPECT_EQ(node(f, "b").x, tc.fixed);
    EXPECT_EQ(node(f, "c").x, tc.fixed + tc.share);
  }
  // Padding and gaps come off first: (200 - 2*10 - 2*5 - 50) / 2 = 60.
  auto f = make_file({{"r", "", 0, 0, 200, 50, row(10, 5)},
                      {"b", "r", 0, 0, 5, 10, fill},
                      {"a", "r", 0, 0, 50, 10},
                      {"c", "r", 0, 0, 5, 10, fill}});
  layout::layout_file(f);
  // The boxes fill the row exactly: 10 + 60 + 5 = 75 for "a", 75 + 50 + 5 = 130 for "c", and 130 +
  // 60 leaves the right padding of 10.
  expect_box(f, "b", {10, 10, 60, 10});
  expect_box(f, "a", {75, 10, 50, 10});
  expect_box(f, "c", {130, 10, 60, 10});
}

TEST(Layout, RowLeavesHiddenAndAbsoluteChildrenOutOfTheFlow) {
  // The two odd children stand between "a" and "b", so if either took part in the flow, "b" would
  // move from 68. Their fractions show whether they were sized at all.
  auto f = make_file({{"r", "", 0, 0, 300, 100, with(row(10, 8), hug_w)},
                      {"a", "r", 0, 0, 50, 20},
                      {"hid", "r", 3.5f, 4.5f, 10.5f, 7.25f, hidden},
                      {"abs", "r", 7.5f, 8.5f, 10.4f, 12.6f, absolute},
                      {"b", "r", 0, 0, 30, 40}});
  layout::layout_file(f);
  expect_box(f, "a", {10, 10, 50, 20});
  expect_box(f, "b", {68, 10, 30, 40});
  expect_box(f, "hid", {3.5f, 4.5f, 10.5f, 7.25f});  // not even rounded
  expect_box(f, "abs", {7.5f, 8.5f, 10, 13});         // sized, not placed
  // 20 + 50 + 8 + 30: the hidden and the absolute child add neither a width nor a gap.
  EXPECT_EQ(node(f, "r").w, 108);

  // A row that hugs with nothing in its flow is its padding.
  auto empty = make_file({{"r", "", 0, 0, 300, 100, with(row(6, 8), hug_w, hug_h)},
                          {"abs", "r", 1, 2, 30, 40, absolute}});
  // Twice the padding of 6 gives 12. With no child in the flow there is no gap of 8 to add or take
  // away.
  layout::layout_file(empty);
  expect_box(empty, "r", {0, 0, 12, 12});
  expect_box(empty, "abs", {1, 2, 30, 40});
}

TEST(Layout, ColumnAlignsAcrossItsWidth) {
  // The inner width is 80, so a child of 40 has 40 to spare: centred it starts at 10 + 20 = 30, at
  // the end at 10 + 40 = 50. Down the column "b" follows at 10 + 20 + 6 = 36.
  const struct {
    Align align;
    float x;
  } cases[] = {{Align::Start, 10}, {Align::Center, 30}, {Align::End, 50}};
  for (const auto& tc : cases) {
    auto f = make_file({{"c", "", 0, 0, 100, 200, column(10, 6, tc.align)},
                        {"a", "c", 0, 0, 40, 20},
                        {"b", "c", 0, 0, 40, 30}});
    layout::layout_file(f);
    expect_box(f, "a", {tc.x, 10, 40, 20});
    expect_box(f, "b", {tc.x, 36, 40, 30});
  }
}

TEST(Layout, ColumnHugsItsHeight) {
  auto f = make_file({{"c", "", 0, 0, 100, 500, with(column(12, 8), hug_h)},
                      {"a", "c", 0, 0, 40, 20},
                      {"b", "c", 0, 0, 40, 30}});
  layout::layout_file(f);
  // 12 + 20 + 8 + 30 + 12. The gap stands between the children only, not after the last.
  EXPECT_EQ(node(f, "c").h, 82);

  // Three ways to have nothing in the flow: no child, an absolute one and a hidden one. Each must
  // give just the padding, 2 * 12 = 24, with no gap taken off.
  const std::vector<std::vector<Entry>> empty_flows = {
      {{"c", "", 0, 0, 100, 500, with(column(12, 8), hug_h)}},
      {{"c", "", 0, 0, 100, 500, with(column(12, 8), hug_h)}, {"a", "c", 0, 0, 40, 20, absolute}},
      {{"c", "", 0, 0, 100, 500, with(column(12, 8), hug_h)}, {"a", "c", 0, 0, 40, 20, hidden}},
  };
  for (const auto& specs : empty_flows) {
    auto e = make_file(specs);
    layout::layout_file(e);
    EXPECT_EQ(node(e, "c").h, 24) << specs.size();
  }
}

TEST(Layout, ColumnHugsItsWidth) {
  // Children are first measured with an offered width of 0, so the fill child's old 300 does not
  // widen the column. The widest is "b", which gives 60 + 2*5 = 70.
  auto f = make_file({{"c", "", 0, 0, 500, 100, with(column(5, 0), hug_w)},
                      {"a", "c", 0, 0, 40, 20},
                      {"b", "c", 0, 0, 60, 20},
                      {"fill", "c", 0, 0, 300, 20, fill}});
  layout::layout_file(f);
  EXPECT_EQ(node(f, "c").w, 70);
  expect_box(f, "fill", {5, 45, 60, 20});  // 1 wide after measuring, then the inner width

  // Fill and hug together: the fill wins in a column.
  auto g = make_file({{"o", "", 0, 0, 300, 100, column(0, 0)},
                      {"c", "o", 0, 0, 500, 100, with(column(5, 0), hug_w, fill)},
                      {"a", "c", 0, 0, 40, 20}});
  layout::layout_file(g);
  // Hugging would give 40 + 2*5 = 50; the width offered by "o" is used instead.
  EXPECT_EQ(node(g, "c").w, 300);
}

TEST(Layout, FreeLayoutHugsWithOnePadding) {
  // A child's position already counts from the frame's edge, so padding is added only on the far
  // side: 20 + 30 + 10 = 60 wide and 5 + 40 + 10 = 55 high. The large gap and the end alignment
  // are there to show that a free frame ignores both.
  auto f = make_file({{"fr", "", 0, 0, 500, 500, [](Node& n) {
                         n.style.padding = 10;
                         n.style.gap = 99;
                         n.style.align_items = Align::End;
                         n.style.hug_width = n.style.hug_height = true;
                       }},
                      {"a", "fr", 20, 5, 30, 40}});
  layout::layout_file(f);
  expect_box(f, "fr", {0, 0, 60, 55});
  expect_box(f, "a", {20, 5, 30, 40});

  // Children outside to the left count as nothing; the edges are at least 0.
  auto g = make_file({{"fr", "", 0, 0, 500, 500, with(hug_w, hug_h)},
                      {"a", "fr", -80, -90, 30, 40}});
  layout::layout_file(g);
  // The child's right edge is at -80 + 30 = -50, so the measured edge stays 0. The least size of 1
  // then applies.
  expect_box(g, "fr", {0, 0, 1, 1});
}

TEST(Layout, FreeLayoutOffersFillChildrenItsInnerWidth) {
  // The inner width is 500 - 2*10 = 480. A free frame changes only the child's size, so "a" stays
  // at 3, 4 even though the padding is 10.
  auto f = make_file({{"o", "", 0, 0, 500, 50, [](Node& n) { n.style.padding = 10; }},
                      {"a", "o", 3, 4, 30, 40, fill},
                      {"t", "o", 0, 0, 0, 0, with(fill, [](Node& n) { n.kind = NodeKind::Text; })}});
  layout::layout_file(f);
  expect_box(f, "a", {3, 4, 480, 40});
  EXPECT_EQ(node(f, "t").w, 480);

  // A hugging free frame offers each child its own width instead.
  auto g = make_file({{"o", "", 0, 0, 500, 50, with(hug_w, fill)}, {"a", "o", 3, 4, 30, 40, fill}});
  // "a" keeps its 30 and the frame becomes 3 + 30 = 33 wide, with no padding to add.
  layout::layout_file(g);
  EXPECT_EQ(node(g, "a").w, 30);
  EXPECT_EQ(node(g, "o").w, 33);  // a root ignores fill; free hugging applies despite it
}

TEST(Layout, TextTakesItsSizeFromItsText) {
  auto text = [](Node& n) { n.kind = NodeKind::Text; };
  // Each entry isolates one rule. A height of 0 is measured from the text even without hugging,
  // while "keep" holds its 30 although its two lines need 42. An empty text still gets a width of
  // 4 and the height of one line, and a line break at the end opens one more line.
  auto f = make_file({
      {"hug", "", 0, 0, 100, 100, with(text, hug_w, hug_h), NodeKind::Text, "A"},
      {"zero", "", 0, 0, 40, 0, text, NodeKind::Text, "aa aa aa"},
      {"keep", "", 0, 0, 40, 30, text, NodeKind::Text, "aa aa aa"},
      {"bold", "", 0, 0, 100, 100, with(text, hug_w, [](Node& n) { n.style.font_weight = 700; }),
       NodeKind::Text, "A"},
      {"empty", "", 0, 0, 100, 0, with(text, hug_w), NodeKind::Text, ""},
      {"lines", "", 0, 0, 100, 0, with(text, hug_w, hug_h), NodeKind::Text, "A\nAA\n"},
  });
  layout::layout_file(f);
  EXPECT_EQ(node(f, "hug").w, 11);  // ceil(10.90625)
  EXPECT_EQ(node(f, "hug").h, 21);  // ceil(16 * 1.3)
  // "aa" is about 18 wide, so at width 40 two words share a line.
  ASSERT_EQ(fonts::wrap_lines("aa aa aa", 40, 400, 16).size(), 2u);
  EXPECT_EQ(node(f, "zero").h, 42);  // ceil(16 * 2 * 1.3) = ceil(41.6)
  EXPECT_EQ(node(f, "keep").h, 30);
  EXPECT_EQ(node(f, "bold").w, 12);  // ceil(11.828125)
  expect_box(f, "empty", {0, 0, 4, 21});
  EXPECT_EQ(node(f, "lines").w, std::ceil(fonts::text_width("AA", 400, 16)));
  EXPECT_EQ(node(f, "lines").h, 63);  // three lines: ceil(62.4)
}

TEST(Layout, FillTextInARowTakesTheShare) {
  auto text = [](Node& n) { n.kind = NodeKind::Text; };
  // The text both fills and hugs. Filling wins: it gets 200 - 50 = 150, not the 11 that a hugged
  // "A" would take.
  auto f = make_file({{"r", "", 0, 0, 200, 50, row(0, 0)},
                      {"a", "r", 0, 0, 50, 20},
                      {"t", "r", 0, 0, 10, 20, with(text, fill, hug_w), NodeKind::Text, "A"}});
  layout::layout_file(f);
  expect_box(f, "t", {50, 0, 150, 20});
}

TEST(Layout, TextChildrenAreNotLaidOut) {
  // The child's fractional size is the probe: had it been laid out, 10.5 would have become 11.
  auto f = make_file({{"t", "", 0, 0, 50, 20, nothing, NodeKind::Text, "A"},
                      {"c", "t", 1, 2, 10.5f, 3.5f}});
  layout::layout_file(f);
  expect_box(f, "c", {1, 2, 10.5f, 3.5f});
}

TEST(Layout, SizesAreWholeNumbersOfAtLeastOne) {
  // Halves round up here, 2.5 to 3, and anything below 1 becomes 1, negative sizes included.
  // Positions keep their fractions, as the 1.25 and 2.75 below show.
  const struct {
    float in;
    float out;
  } cases[] = {{10.5f, 11}, {2.5f, 3}, {3.49f, 3}, {0.2f, 1}, {-7, 1}, {0, 1}, {1e6f, 1e6f}};
  for (const auto& tc : cases) {
    auto f = make_file({{"n", "", 1.25f, 2.75f, tc.in, tc.in}});
    layout::layout_file(f);
    expect_box(f, "n", {1.25f, 2.75f, tc.out, tc.out});
  }
}

TEST(Layout, NonFiniteValuesAreNeverWritten) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Bad values come in by every route: the box, the gap, the padding and a font size near the
  // limit of a float. Two of the bad sizes belong to children, whose sizes the parent reads while
  // it lays out.
  auto f = make_file({{"r", "", 0, 0, inf, nan, with(row(0, inf, Align::Center), hug_h)},
                      {"a", "r", 0, 0, 10, inf},
                      {"b", "r", 0, 0, nan, 10},
                      {"c", "", 0, 0, 100, 100, column(0, 0, Align::End)},
                      {"d", "c", 0, 0, -inf, 10},
                      {"e", "", 0, 0, 10, 10, [nan](Node& n) { n.style.padding = nan; }},
                      {"t", "", 0, 0, 10, 0, [](Node& n) {
                         n.kind = NodeKind::Text;
                         n.style.font_size = 1e38f;
                         n.style.hug_width = true;
                       }, NodeKind::Text, "AAAAAAAA"}});
  layout::layout_file(f);
  // Looks at every node and not just the odd ones, because one infinite gap or size can spread to
  // siblings and parents.
  for (const Node& n : f.nodes) {
    EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y)) << n.id;
    EXPECT_TRUE(std::isfinite(n.w) && std::isfinite(n.h)) << n.id;
    EXPECT_GE(n.w, 1) << n.id;
  }
  expect_box(f, "r", {0, 0, 1, 10});  // infinite width and NaN height replaced
  expect_box(f, "b", {0, 0, 1, 10});  // placed at an infinite cursor, written as 0
}

// A chain of frames, each the only child of the one before: "n0" (root) … "n{count-1}".
std::vector<Entry> chain(int count) {
  std::vector<Entry> specs;
  for (int i = 0; i < count; ++i) {
    // 10.5 marks which nodes were visited: a laid out frame shows 11, an untouched one still shows
    // 10.5.
    specs.push_back({"n" + std::to_string(i), i == 0 ? "" : "n" + std::to_string(i - 1), 0, 0,
                     10.5f, 10.5f});
  }
  return specs;
}

TEST(Layout, StopsSixtyFourLevelsBelowTheRoot) {
  // The 67 nodes stand at depths 0 to 66, so there are two past the limit as well as the last one
  // within it.
  auto f = make_file(chain(67));
  layout::layout_file(f);
  EXPECT_EQ(node(f, "n64").w, 11);    // 64 levels below the root: laid out
  EXPECT_EQ(node(f, "n65").w, 10.5f);  // its children are not
  EXPECT_EQ(node(f, "n66").w, 10.5f);

  // The depth counts from where layout_node starts.
  auto g = make_file(chain(10));
  // "n3" counts as depth 63 and "n4" as 64, the last one allowed, so "n5" is left alone. The
  // parent "n2" is not touched either, as the work only goes downwards.
  layout::layout_node(g, "n3", 63, 0);
  EXPECT_EQ(node(g, "n3").w, 11);
  EXPECT_EQ(node(g, "n4").w, 11);
  EXPECT_EQ(node(g, "n5").w, 10.5f);
  EXPECT_EQ(node(g, "n2").w, 10.5f);
}

TEST(Layout, LayoutNodeUsesTheAvailableWidthOnlyForFill) {
  auto f = make_file({{"r", "", 0, 0, 100, 100}, {"a", "r", 0, 0, 10, 10, fill},
                      {"b", "r", 0, 0, 10, 10}});
  // Both nodes are offered 42.4. Only "a" fills, so it rounds to 42 while "b" keeps its own 10. An
  // unknown id has no effect.
  layout::layout_node(f, "a", 1, 42.4f);
  layout::layout_node(f, "b", 1, 42.4f);
  layout::layout_node(f, "missing", 0, 42.4f);
  EXPECT_EQ(node(f, "a").w, 42);
  EXPECT_EQ(node(f, "b").w, 10);
  // A width that is not a number falls back to the least size.
  layout::layout_node(f, "a", 1, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(node(f, "a").w, 1);
}

TEST(Layout, EveryRootIsLaidOutWithItsOwnWidth) {
  auto f = make_file({{"r1", "", 0, 0, 100, 10, with(row(0, 0), fill)},
                      {"a", "r1", 0, 0, 10, 10, fill},
                      {"r2", "", 0, 0, 60, 10, with(row(0, 0), hidden)},
                      {"b", "r2", 0, 0, 10, 10, fill}});
  // Moves the second root to another page: one call lays out the roots of all pages.
  f.nodes[2].page = "other";
  layout::layout_file(f);
  EXPECT_EQ(node(f, "r1").w, 100);  // a root ignores fill
  EXPECT_EQ(node(f, "a").w, 100);
  EXPECT_EQ(node(f, "b").w, 60);    // hidden roots are laid out too
}

TEST(Layout, SiblingOrderIsTheFlowOrder) {
  auto f = make_file({{"r", "", 0, 0, 300, 100, row(0, 0)},
                      {"b", "r", 0, 0, 30, 10},
                      {"a", "r", 0, 0, 50, 10}});
  layout::layout_file(f);
  EXPECT_EQ(node(f, "b").x, 0);
  EXPECT_EQ(node(f, "a").x, 30);
  // Only the list order changes; the ids and the positions from the first layout stay. The flow
  // must follow the list, so "a" moves to 0 and "b" to its right edge, 50.
  std::swap(f.nodes[1], f.nodes[2]);
  layout::layout_file(f);
  EXPECT_EQ(node(f, "a").x, 0);
  EXPECT_EQ(node(f, "b").x, 50);
}

TEST(Layout, NestedRowsAndColumnsHugTheirContent) {
  // A card: a hugging column holding a title and a row of two buttons.
  auto text = [](Node& n) { n.kind = NodeKind::Text; };
  // Sizes are settled from the inside out. The buttons take 4 + 80 + 6 + 96 + 4 = 190 by 32 + 2*4
  // = 40, the card is then 190 + 2*16 = 222 wide, and the row sits below the title at 16 + 21 + 8
  // = 45.
  auto f = make_file({
      {"card", "", 40, 40, 10, 10, with(column(16, 8), hug_w, hug_h)},
      {"title", "card", 0, 0, 0, 0, with(text, hug_w, hug_h), NodeKind::Text, "A"},
      {"buttons", "card", 0, 0, 0, 0, with(row(4, 6, Align::Center), hug_w, hug_h)},
      {"ok", "buttons", 0, 0, 80, 32},
      {"cancel", "buttons", 0, 0, 96, 28},
  });
  layout::layout_file(f);
  expect_box(f, "ok", {4, 4, 80, 32});
  expect_box(f, "cancel", {90, 6, 96, 28});
  expect_box(f, "buttons", {16, 45, 190, 40});
  expect_box(f, "title", {16, 16, 11, 21});
  expect_box(f, "card", {40, 40, 222, 101});  // 16 + 21 + 8 + 40 + 16 high
}

TEST(Layout, RepeatedIdsAndCyclesStayLinear) {
  // Every node named "R": a root, and many copies claiming it as their parent.
  std::vector<Entry> same{{"R", "", 0, 0, 100, 100, with(column(1, 1), hug_h)}};
  for (int i = 0; i < 200; ++i) same.push_back({"R", "R", 0, 0, 10, 10, column(1, 1)});
  auto f = make_file(same);
  layout::layout_file(f);
  // With no child left the column is only its padding, 1 + 1.
  EXPECT_EQ(node(f, "R").h, 2);  // a copy of a node on the path is no child of it
  EXPECT_EQ(f.nodes[1].x, 0);    // later copies are never read or written
  EXPECT_EQ(f.nodes[1].w, 10);

  // Diamonds: each level holds two frames whose children share one id, 30 levels (60 deep).
  std::vector<Entry> diamonds{{"L0", "", 0, 0, 100, 100, with(column(0, 0), hug_h)}};
  // Each level adds two frames, and each of those has a child with the shared id. Following both
  // copies at every level would double the visits 30 times, to 2^30 at the bottom.
  for (int i = 1; i <= 30; ++i) {
    const std::string up = "L" + std::to_string(i - 1);
    const std::string me = "L" + std::to_string(i);
    diamonds.push_back({me + "a", up, 0, 0, 10, 10, with(column(0, 0), hug_h)});
    diamonds.push_back({me + "b", up, 0, 0, 10, 10, with(column(0, 0), hug_h)});
    diamonds.push_back({me, me + "a", 0, 0, 10, 10, with(column(0, 0), hug_h)});
    diamonds.push_back({me, me + "b", 0, 0, 10, 10, with(column(0, 0), hug_h)});
  }
  auto g = make_file(diamonds);
  layout::layout_file(g);
  // Only the first "Li" (under "Lia") counts: Li is one higher than L(i+1), and L30 is empty.
  EXPECT_EQ(node(g, "L30").h, 1);
  EXPECT_EQ(node(g, "L29a").h, 2);
  // L30 is 1 high and each level above adds 1 for the empty "b" frame, so 30 levels up it is 31.
  EXPECT_EQ(node(g, "L0").h, 31);

  // A parent cycle, reached by laying out one of its nodes directly.
  auto c = make_file({{"a", "c", 0, 0, 10, 10, with(column(0, 0), hug_h)},
                      {"b", "a", 0, 0, 10, 10, with(column(0, 0), hug_h)},
                      {"c", "b", 0, 0, 10, 10, with(column(0, 0), hug_h)}});
  layout::layout_file(c);  // no roots: nothing changes
  EXPECT_EQ(node(c, "a").h, 10);
  // Starting at "a" the path runs to "b" and "c". "c" then has nothing in its flow and becomes 1
  // high, and the other two hug that.
  layout::layout_node(c, "a", 0, 0);
  EXPECT_EQ(node(c, "c").h, 1);   // c's child a is on the path and is passed over
  EXPECT_EQ(node(c, "b").h, 1);
  EXPECT_EQ(node(c, "a").h, 1);
}

}  // namespace

namespace {

TEST(Layout, DeeplyNestedHuggingColumnsFinish) {
  // Each hugging column lays its child out twice; 60 of them nested would mean 2^60 layouts.
  std::vector<Entry> specs;
  // The leaf is at depth 60, inside the limit of 64, so the depth check alone does not stop the
  // doubling. That is why the loop below asks only for finite sizes of at least 1 and not for
  // exact ones.
  for (int i = 0; i < 60; ++i) {
    specs.push_back({"c" + std::to_string(i), i == 0 ? "" : "c" + std::to_string(i - 1), 0, 0,
                     10, 10, with(column(1, 0), hug_w, hug_h)});
  }
  specs.push_back({"leaf", "c59", 0, 0, 30.4f, 20.6f});
  auto f = make_file(specs);
  layout::layout_file(f);
  for (const Node& n : f.nodes) {
    EXPECT_TRUE(std::isfinite(n.w) && std::isfinite(n.h) && n.w >= 1 && n.h >= 1) << n.id;
  }

  // A few levels stay exact: each column is its child plus 2 on each axis.
  std::vector<Entry> few;
  // Five columns around a leaf of 30 by 20 give 30 + 5*2 = 40 by 20 + 5*2 = 30 at the top, and the
  // innermost is 32 by 22.
  for (int i = 0; i < 5; ++i) {
    few.push_back({"c" + std::to_string(i), i == 0 ? "" : "c" + std::to_string(i - 1), 0, 0, 10,
                   10, with(column(1, 0), hug_w, hug_h)});
  }
  few.push_back({"leaf", "c4", 0, 0, 30, 20});
  auto g = make_file(few);
  layout::layout_file(g);
  EXPECT_EQ(node(g, "c0").w, 40);
  EXPECT_EQ(node(g, "c0").h, 30);
  expect_box(g, "c4", {1, 1, 32, 22});
}

}  // namespace

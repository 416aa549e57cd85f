// After edits through the file's index, the layout visits only the branch an edit touched and
// still gives what a layout of the whole file gives.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "layout.h"
#include "model/records.h"

namespace {

using model::Node;

Node frame(std::string id, std::optional<std::string> parent, model::Layout layout) {
  Node n;
  n.id = std::move(id);
  n.parent = std::move(parent);
  n.kind = model::NodeKind::Frame;
  n.w = 300.0f;
  n.h = 100.0f;
  n.page = "p";
  n.style.layout = layout;
  n.style.padding = 8.0f;
  n.style.gap = 4.0f;
  n.style.hug_height = true;
  n.style.font_size = 16.0f;
  n.style.font_weight = 400;
  return n;
}

// Boards (columns) of cards (rows hugging their width) of a text and a fill rectangle.
model::File boards() {
  model::File f;
  f.pages = {{"p", "Page", "", false}};
  for (int b = 0; b < 20; ++b) {
    const std::string board = "b" + std::to_string(b);
    f.nodes.push_back(frame(board, std::nullopt, model::Layout::Column));
    for (int c = 0; c < 10; ++c) {
      const std::string card = board + "c" + std::to_string(c);
      Node row = frame(card, board, model::Layout::Column);
      row.style.hug_width = true;
      f.nodes.push_back(row);
      Node text = frame(card + "t", card, model::Layout::Free);
      text.kind = model::NodeKind::Text;
      text.text = "Card " + card;
      text.style.hug_width = true;
      f.nodes.push_back(text);
      Node fill = frame(card + "f", card, model::Layout::Free);
      fill.kind = model::NodeKind::Rect;
      fill.style.fill_width = true;
      f.nodes.push_back(fill);
    }
  }
  return f;
}

struct Case {
  const char* name;
  std::function<void(model::File&)> edit;
  size_t most_laid_out;  // nodes laid out at most (the file has 820)
};

TEST(LayoutChanges, OnlyTheTouchedBranchIsLaidOut) {
  const std::vector<Case> cases{
      {"nothing the layout reads",
       [](model::File& f) {
         Node n = *f.node("b3c4t");
         n.name = "renamed";
         f.put_node(n);
       },
       0},
      {"a text", [](model::File& f) {
         Node n = *f.node("b3c4t");
         n.text = "A longer card title";
         f.put_node(n);
       },
       20},
      {"a move to another board",
       [](model::File& f) {
         Node n = *f.node("b3c4");
         n.parent = "b7";
         f.put_node(n);
       },
       40},
      {"a deletion", [](model::File& f) { f.erase_nodes({"b5c1", "b5c1t", "b5c1f"}); }, 20},
      {"a reorder", [](model::File& f) { f.move_node("b9c0", true); }, 20},
      {"a new node",
       [](model::File& f) {
         Node n = *f.node("b2c2f");
         n.id = "added";
         f.put_node(n);
       },
       30},
  };
  for (const Case& c : cases) {
    model::File f = boards();
    f.normalize();
    // Twice: the first layout of the generated sizes is not yet where later ones leave them.
    layout::layout_changes(f);
    layout::layout_changes(f);
    model::File whole = f;
    whole.reindex();

    c.edit(f);
    f.normalize_changes();
    const size_t laid_out = layout::layout_changes(f);

    c.edit(whole);
    whole.normalize();
    layout::layout_file(whole);
    EXPECT_EQ(f.nodes, whole.nodes) << c.name;
    EXPECT_LE(laid_out, c.most_laid_out) << c.name;
  }
}

TEST(LayoutChanges, AFileThatRunsOutOfLayoutsIsLaidOutWhole) {
  // A column that hugs its width lays out a filling child twice, every time: nested in turns,
  // they make the pass run out of layouts, and which nodes it then leaves out depends on every
  // root before them.
  model::File f = boards();
  std::optional<std::string> parent;
  for (int k = 0; k < 60; ++k) {
    Node column = frame("deep" + std::to_string(k), parent, model::Layout::Column);
    column.style.hug_width = k % 2 == 0;
    column.style.fill_width = k % 2 == 1;
    parent = column.id;
    f.nodes.insert(f.nodes.begin() + k, column);
  }
  f.normalize();
  EXPECT_EQ(layout::layout_changes(f), f.nodes.size());
  model::File whole = f;
  whole.reindex();

  Node n = *f.node("b3c4t");
  n.text = "Changed";
  f.put_node(n);
  f.normalize_changes();
  EXPECT_EQ(layout::layout_changes(f), f.nodes.size());
  whole.put_node(n);
  whole.normalize();
  layout::layout_file(whole);
  EXPECT_EQ(f.nodes, whole.nodes);
}

TEST(LayoutChanges, FilesWithoutAnIndexOrWithRepeatedIdsAreLaidOutWhole) {
  model::File f = boards();
  EXPECT_EQ(layout::layout_changes(f), f.nodes.size());  // never indexed
  f.reindex();
  f.nodes[5].id = "b0";  // behind the index's back
  f.reindex();
  EXPECT_EQ(f.index.repeated(), 1u);
  EXPECT_EQ(layout::layout_changes(f), f.nodes.size());
}

}  // namespace

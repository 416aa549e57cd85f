// What the canvas keeps between frames (each small group's picture and its children's hits)
// follows every change of what it was made from: an edit, an undo, a zoom.
#include <gtest/gtest.h>

#include "canvas/editor.h"
#include "canvas/glyphs.h"
#include "canvas/paint.h"

namespace {

using editor::Editor;
using editor::node;
using model::NodeKind;

// A white board with a card of nine small squares (k0 … k8, 8 × 8 points, 12 points apart from
// (24, 24) on the page): a group the canvas paints as one picture.
model::Workspace card_of_squares() {
  model::Node board = node("board", NodeKind::Artboard, {}, 0, 0, 400, 300);
  board.style.fill = "#ffffff";
  model::Node card = node("card", NodeKind::Frame, "board", 20, 20, 60, 60);
  card.style.fill = "#f4f5f7";
  std::vector<model::Node> nodes{board, card};
  for (int i = 0; i < 9; ++i) {
    model::Node k = node("k" + std::to_string(i), NodeKind::Rect, "card", 4.0f + 12.0f * static_cast<float>(i % 3),
                         4.0f + 12.0f * static_cast<float>(i / 3), 8, 8);
    k.style.fill = "#4c8dff";
    nodes.push_back(k);
  }
  return editor::team(nodes);
}

std::optional<std::string> hovered(Editor& e, float x, float y) {
  e.hover(e.at(x, y));
  return e.app().hover_node;
}

TEST(Kept, AGroupsPictureAndHitsFollowEditsUndoAndZoom) {
  Editor e(card_of_squares());
  e.frames(2);
  const canvas::KeptCounts before = canvas::kept_counts();
  e.frames(3);
  // Nothing changed: the picture is found again each frame, not worked out anew.
  EXPECT_GE(canvas::kept_counts().found, before.found + 3);
  EXPECT_EQ(canvas::kept_counts().made, before.made);
  EXPECT_EQ(hovered(e, 28, 28), "k0");

  // k0 moves right by 50: its hit goes with it, and the card shows where it stood.
  model::Node moved = e.node("k0");
  moved.x += 50;
  e.app().submit_merging(*e.h(), ops::UpsertNodes{"F1", {moved}}, std::nullopt);
  EXPECT_EQ(hovered(e, 78, 28), "k0");
  EXPECT_EQ(hovered(e, 28, 28), "card");

  // Undone: back where it was.
  e.app().undo(*e.h(), false);
  EXPECT_EQ(hovered(e, 28, 28), "k0");
  EXPECT_EQ(hovered(e, 78, 28), "card");

  // A new colour is a new picture, painted afresh.
  const uint64_t painted = canvas::glyphs().shapes_rasterised;
  model::Node red = e.node("k4");
  red.style.fill = "#e5484d";
  e.app().submit_merging(*e.h(), ops::UpsertNodes{"F1", {red}}, std::nullopt);
  e.frames(2);
  EXPECT_GT(canvas::glyphs().shapes_rasterised, painted);

  // At twice the zoom the hits are where the squares are drawn now.
  e.app().zoom = 2.0f;
  EXPECT_EQ(hovered(e, 30, 30), "k0");
  EXPECT_EQ(hovered(e, 33, 28), "card");
}

}  // namespace

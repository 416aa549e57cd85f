/*
 * Builds an in-memory workspace and fills its file with a repeatable tree of nodes, the same for
 * the same arguments. `empty_workspace` supplies a file without nodes whose page is "P1",
 * `add_boards` appends to that file's node vector, and `make` gives each node its shared defaults.
 * Parents are pushed before their children.
 */
#pragma once
// Generated files for the editing benchmarks: boards (columns) of cards, each card a hugging
// column of a title, a wrapped body and a rectangle, in a workspace of one owner.
#include <optional>
#include <string>
#include <vector>

#include "model/records.h"

namespace boards {

inline model::Node make(std::string id, std::optional<std::string> parent, model::NodeKind kind, float w, float h) {
  model::Node n;
  n.id = std::move(id);
  n.parent = std::move(parent);
  n.kind = kind;
  n.name = n.id;
  n.w = w;
  n.h = h;
  // Only a root names its page, and the id must match the one in `empty_workspace`. The test reads
  // `n.parent` because `parent` has been moved from.
  n.page = n.parent ? "" : "P1";
  n.style.opacity = 1.0f;
  n.style.color = "#111111";
  n.style.font_size = 14.0f;
  n.style.font_weight = 400;
  return n;
}

inline model::Workspace empty_workspace() {
  model::Workspace ws;
  ws.users = {{"U1", "Mirte", "mirte@example.com", "#ef4444", ""}};
  ws.teams = {{"T1", "Studio", {{"U1", model::Role::Owner}}}};
  ws.projects = {{"PR1", "T1", "Site", false, "U1", {}}};
  model::File f;
  f.id = "F1";
  f.project_id = "PR1";
  f.name = "Bench";
  f.pages = {{"P1", "Home", "", false}};
  ws.files.push_back(std::move(f));
  return ws;
}

// Appends boards of `per_board` nodes until the file holds `count` more nodes.
inline void add_boards(std::vector<model::Node>& nodes, size_t count, size_t per_board) {
  const size_t start = nodes.size();
  std::string board;
  std::string card;
  while (nodes.size() < start + count) {
    // `i` restarts with each call, so a call opens with a new board, while ids go on from the
    // vector's size: in an empty vector with 100 per board, the boards are n0, n100, n200.
    const size_t i = nodes.size() - start;
    const std::string id = "n" + std::to_string(nodes.size());
    // `per_board` must not be zero, and should be a multiple of 4 so that a card follows each
    // board; with 6, node 7 would join the previous board's card.
    if (i % per_board == 0) {
      model::Node b = make(id, std::nullopt, model::NodeKind::Artboard, 1440.0f, 900.0f);
      b.x = static_cast<float>(nodes.size()) * 4.0f;
      b.style.layout = model::Layout::Column;
      b.style.padding = 32.0f;
      b.style.gap = 24.0f;
      b.style.hug_height = true;
      board = id;
      nodes.push_back(std::move(b));
    } else if (i % 4 == 1) {
      model::Node c = make(id, board, model::NodeKind::Frame, 240.0f, 100.0f);
      c.style.layout = model::Layout::Column;
      c.style.padding = 12.0f;
      c.style.gap = 8.0f;
      c.style.hug_height = true;
      card = id;
      nodes.push_back(std::move(c));
    } else if (i % 4 == 2) {
      model::Node t = make(id, card, model::NodeKind::Text, 0.0f, 0.0f);
      t.text = "Card " + id;
      t.style.hug_width = true;
      t.style.hug_height = true;
      nodes.push_back(std::move(t));
    } else if (i % 4 == 3) {
      model::Node t = make(id, card, model::NodeKind::Text, 200.0f, 0.0f);
      t.text = "A body text long enough to wrap over a few lines of the card's width.";
      t.style.fill_width = true;
      t.style.hug_height = true;
      nodes.push_back(std::move(t));
    } else {
      // With 100 per board this takes offsets 4 to 96, so the last card, at 97, has no rectangle.
      nodes.push_back(make(id, card, model::NodeKind::Rect, 80.0f, 32.0f));
    }
  }
}

}  // namespace boards

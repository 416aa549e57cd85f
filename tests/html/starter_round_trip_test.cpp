#include <gtest/gtest.h>

#include <set>

#include "html/export.h"
#include "html/import.h"
#include "html/parse.h"
#include "layout.h"
#include "seed.h"

namespace {

struct Trip {
  std::string html;
  model::File file;
};

// Writes the children of `board` as HTML, reads that back below a copy of the board and lays
// the result out.
Trip export_and_import(const model::File& file, const model::Node& board) {
  Trip t;
  std::vector<model::Node> back{board};
  for (const model::Node* child : file.children(board.id)) {
    std::string html = html::export_(file, child->id, false, 1);
    t.html += html;
    html::to_nodes(html::parse(html), board, back);
  }
  t.file.id = file.id;
  t.file.pages = file.pages;
  t.file.nodes = std::move(back);
  layout::layout_file(t.file);
  return t;
}

std::multiset<std::string> texts(const model::File& file) {
  std::multiset<std::string> out;
  for (const model::Node& n : file.nodes) {
    if (n.kind == model::NodeKind::Text) out.insert(n.text);
  }
  return out;
}

// Every artboard of the starter workspace goes through HTML and back: all of its texts come
// back, and after one trip the design is in the importer's own form, so a second trip changes
// nothing at all.
TEST(HtmlRoundTrip, StarterArtboardsSurviveExportAndImport) {
  seed::Starter s = seed::starter();
  size_t boards = 0;
  for (const model::File& file : s.workspace.files) {
    for (const model::Node& board : file.nodes) {
      if (board.kind != model::NodeKind::Artboard || board.parent) continue;
      SCOPED_TRACE(file.name + " / " + board.name);
      std::set<std::string> subtree;
      for (const std::string& id : file.subtree(board.id)) subtree.insert(id);
      model::File only_board = file;
      std::erase_if(only_board.nodes, [&](const model::Node& n) { return !subtree.count(n.id); });

      Trip first = export_and_import(only_board, board);
      ASSERT_FALSE(first.html.empty());
      EXPECT_EQ(texts(first.file), texts(only_board));
      Trip second = export_and_import(first.file, board);
      Trip third = export_and_import(second.file, board);
      EXPECT_EQ(third.html, second.html);
      ++boards;
    }
  }
  EXPECT_GE(boards, 3u);
}

}  // namespace

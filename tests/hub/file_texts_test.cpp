#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "hub/file_texts.h"
#include "model/write.h"

namespace {

using hub::FileTexts;

model::Node node(size_t i) {
  model::Node n;
  n.id = "n" + std::to_string(i);
  if (i % 7 != 0) n.parent = "n" + std::to_string(i - i % 7);
  n.kind = i % 7 == 0 ? model::NodeKind::Artboard : model::NodeKind::Text;
  n.x = static_cast<float>(i);
  n.w = 10.0f;
  n.text = i % 3 == 0 ? "line \"" + std::to_string(i) + "\"\n" : "";
  n.style.fill = "#ffffff";
  n.page = "p1";
  return n;
}

model::Workspace with_nodes(size_t count) {
  model::File f;
  f.id = "F1";
  f.project_id = "P1";
  f.name = "\"nodes\":[] in a name";
  f.pages.push_back(model::Page{"p1", "Page \"nodes\":[", "", false});
  model::Comment c;
  c.id = "c1";
  c.text = ",\"nodes\":[]";
  f.comments.push_back(c);
  f.version = 1;
  for (size_t i = 0; i < count; ++i) f.nodes.push_back(node(i));
  model::Workspace ws;
  ws.files.push_back(std::move(f));
  return ws;
}

std::vector<hub::PieceRef> pieces(FileTexts& texts, const model::File& f) {
  std::vector<hub::PieceRef> out;
  texts.json(f, out);
  return out;
}

// The kept pieces always join to the file as printed whole, whatever was edited since they were
// made, and a run of nodes that an edit did not touch is the very piece made before it.
TEST(FileTexts, PiecesJoinToThePrintedFileAndOnlyEditedRunsAreNew) {
  constexpr size_t R = FileTexts::kRun;
  struct Case {
    const char* name;
    size_t nodes;
    std::function<void(model::File&)> edit;
    std::vector<size_t> new_runs;  // runs (by position) that must be made anew
  };
  const std::vector<Case> cases = {
      {"no nodes, renamed", 0, [](model::File& f) { f.name = "other"; }, {}},
      {"one node moved", 1, [](model::File& f) { f.nodes[0].x += 1; }, {0}},
      {"a node in the middle run moved", 3 * R + 5, [](model::File& f) { f.nodes[R + 3].y = 4; }, {1}},
      {"zero becomes minus zero", 2 * R, [](model::File& f) { f.nodes[R].y = -0.0f; }, {1}},
      {"a style flag", 2 * R, [](model::File& f) { f.nodes[2].style.hug_width = true; }, {0}},
      {"a fill taken away", 2 * R, [](model::File& f) { f.nodes[R + 1].style.fill.reset(); }, {1}},
      {"appended into the last run", 2 * R + 1, [](model::File& f) { f.nodes.push_back(node(9999)); }, {2}},
      {"appended as a new run", 2 * R, [](model::File& f) { f.nodes.push_back(node(9999)); }, {2}},
      {"the last node removed", R + 1, [](model::File& f) { f.nodes.pop_back(); }, {}},
      {"the first node removed", 2 * R + 2, [](model::File& f) { f.nodes.erase(f.nodes.begin()); }, {0, 1, 2}},
      {"a comment only", 2 * R, [](model::File& f) { f.comments[0].text = "]"; }, {}},
      {"not a number", R, [](model::File& f) { f.nodes[5].w = std::nanf(""); }, {0}},
  };
  for (const Case& c : cases) {
    model::Workspace ws = with_nodes(c.nodes);
    model::File& f = ws.files[0];
    FileTexts texts;
    const std::vector<hub::PieceRef> before = pieces(texts, f);
    EXPECT_EQ(hub::join_text(before), model::print_file(f)) << c.name;
    // The same version gives the same pieces.
    EXPECT_EQ(pieces(texts, f), before) << c.name;

    c.edit(f);
    ++f.version;
    texts.changed(ws, &f.id);
    const std::vector<hub::PieceRef> after = pieces(texts, f);
    EXPECT_EQ(hub::join_text(after), model::print_file(f)) << c.name;
    // Pieces: the text before the nodes, one per run, the text after them.
    ASSERT_EQ(after.size(), (f.nodes.size() + R - 1) / R + 2) << c.name;
    for (size_t k = 0; k + 2 < after.size(); ++k) {
      const bool made_anew = std::find(c.new_runs.begin(), c.new_runs.end(), k) != c.new_runs.end();
      const bool same = k + 2 < before.size() && after[k + 1] == before[k + 1];
      EXPECT_EQ(same, !made_anew) << c.name << ", run " << k;
    }
  }
}

TEST(FileTexts, AChangeSeenOnlyByTheVersionOrByTheHubIsPrintedAnew) {
  model::Workspace ws = with_nodes(10);
  model::File& f = ws.files[0];
  FileTexts texts;
  (void)pieces(texts, f);

  // An edit the hub reports, with the version unchanged (as after an operation that names
  // no file).
  f.nodes[3].text = "changed";
  texts.changed(ws, nullptr);
  EXPECT_EQ(hub::join_text(pieces(texts, f)), model::print_file(f));

  // A new version the hub did not report.
  f.nodes[4].text = "changed too";
  ++f.version;
  EXPECT_EQ(hub::join_text(pieces(texts, f)), model::print_file(f));
}

TEST(FileTexts, FilesThatAreGoneAreForgotten) {
  model::Workspace ws = with_nodes(3);
  FileTexts texts;
  (void)pieces(texts, ws.files[0]);
  EXPECT_EQ(texts.size(), 1u);
  texts.changed(ws, nullptr);
  EXPECT_EQ(texts.size(), 1u);
  const std::string id = ws.files[0].id;
  ws.files.clear();
  texts.changed(ws, &id);
  EXPECT_EQ(texts.size(), 0u);
}

}  // namespace

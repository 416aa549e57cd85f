// The file's index answers the structure queries exactly as a scan of the list does, and the
// edits keep it so: on sound files and on damaged ones (repeated ids, parents naming no node,
// parent loops).
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "model/records.h"

namespace {

using model::File;
using model::Node;

Node nd(std::string id, std::optional<std::string> parent, std::string page = "p1") {
  Node n;
  n.id = std::move(id);
  n.parent = std::move(parent);
  n.page = std::move(page);
  return n;
}

std::vector<std::string> ids(const std::vector<const Node*>& nodes) {
  std::vector<std::string> out;
  for (const Node* n : nodes) out.push_back(n ? n->id + "@" + n->page : "-");
  return out;
}

// Every query for every id of interest, as one text per query.
std::vector<std::string> answers(const File& f) {
  std::vector<std::string> ask{"", "ghost", "p1"};
  for (const Node& n : f.nodes) {
    ask.push_back(n.id);
    if (n.parent) ask.push_back(*n.parent);
  }
  std::vector<std::string> out;
  auto join = [](const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += x + ",";
    return s;
  };
  out.push_back("roots " + join(ids(f.roots())));
  out.push_back("on p1 " + join(ids(f.roots_on("p1"))));
  for (const std::string& id : ask) {
    const Node* n = f.node(id);
    out.push_back(id + " node " + (n ? std::to_string(n - f.nodes.data()) : "-"));
    out.push_back(id + " children " + join(ids(f.children(id))));
    out.push_back(id + " subtree " + join(f.subtree(id)));
    const Node* top = f.artboard_of(id);
    out.push_back(id + " top " + (top ? std::to_string(top - f.nodes.data()) : "-"));
  }
  return out;
}

// The positions of the parents that the index keeps, against a scan: the first node that
// differs, or empty.
std::string stale_parent(const File& f) {
  for (size_t i = 0; i < f.nodes.size(); ++i) {
    model::NodeIndex::Pos want = model::NodeIndex::kNone;
    for (size_t k = 0; f.nodes[i].parent && k < f.nodes.size() && want == model::NodeIndex::kNone; ++k)
      if (f.nodes[k].id == *f.nodes[i].parent) want = static_cast<model::NodeIndex::Pos>(k);
    if (f.index.parent_at(static_cast<model::NodeIndex::Pos>(i)) != want) return f.nodes[i].id;
  }
  return "";
}

// The answers of a file without an index (a copy never has one).
std::vector<std::string> scanned(const File& f) {
  File copy = f;
  EXPECT_FALSE(copy.index.ready(copy.nodes));
  return answers(copy);
}

const std::vector<std::vector<Node>> kFiles{
    {},
    {nd("r", std::nullopt), nd("a", "r"), nd("r", std::nullopt, "p2"), nd("b", "r"), nd("c", std::nullopt),
     nd("d", "a")},
    {nd("D", "B"), nd("C", "N"), nd("N", std::nullopt), nd("B", "N"), nd("E", "C")},
    {nd("S", "S"), nd("A", "B"), nd("B", "A"), nd("R", std::nullopt), nd("R", "R"), nd("R", "R"), nd("K", "R")},
    {nd("orphan", "gone"), nd("kid", "orphan"), nd("gone2", "p1"), nd("x", "gone2")},
};

TEST(NodeIndex, QueriesAgreeWithScans) {
  for (size_t k = 0; k < kFiles.size(); ++k) {
    File f;
    f.nodes = kFiles[k];
    const std::vector<std::string> want = answers(f);  // no index yet: scans
    f.reindex();
    ASSERT_TRUE(f.index.ready(f.nodes));
    EXPECT_EQ(answers(f), want) << "file " << k;
    EXPECT_EQ(stale_parent(f), "") << "file " << k;
  }
}

TEST(NodeIndex, EditsKeepItInStep) {
  std::mt19937 rng(7);
  auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (size_t k = 0; k < kFiles.size(); ++k) {
    File f;
    f.nodes = kFiles[k];
    f.reindex();
    for (int step = 0; step < 200; ++step) {
      const std::string id = "i" + std::to_string(below(8));
      const size_t roll = below(10);
      if (roll < 6) {
        std::optional<std::string> parent;
        if (below(4) != 0) parent = "i" + std::to_string(below(9));
        f.put_node(nd(id, parent, below(2) ? "p1" : "p2"));
      } else if (roll < 8) {
        f.move_node(id, below(2) == 0);
      } else {
        f.erase_nodes({id});
      }
      ASSERT_TRUE(f.index.ready(f.nodes));
      ASSERT_EQ(answers(f), scanned(f)) << "file " << k << " step " << step;
      ASSERT_EQ(stale_parent(f), "") << "file " << k << " step " << step;
    }
  }
}

TEST(NodeIndex, ChangesBehindItsBackAreNotTrusted) {
  File f;
  f.nodes = {nd("a", std::nullopt), nd("b", "a")};
  f.reindex();
  // A list that grows or shrinks outside the edits is scanned.
  f.nodes.push_back(nd("c", "a"));
  EXPECT_FALSE(f.index.ready(f.nodes));
  EXPECT_EQ(ids(f.children("a")), (std::vector<std::string>{"b@p1", "c@p1"}));
  // A node handed out for changing may change its id or parent: the index is dropped.
  f.reindex();
  f.node_mut("b")->parent = "c";
  EXPECT_FALSE(f.index.ready(f.nodes));
  EXPECT_EQ(ids(f.children("c")), (std::vector<std::string>{"b@p1"}));
  // Files compare by their records only, and a copy starts without an index.
  File g = f;
  EXPECT_EQ(g, f);
  f.reindex();
  EXPECT_EQ(g, f);
  EXPECT_FALSE(File(f).index.ready(f.nodes));
}

}  // namespace

// Node edits repair and lay out only what they touched, through the file's index. Random edit
// sequences on random files are applied that way and with full passes over the whole file;
// after every edit both files must hold the same nodes, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "layout.h"
#include "model/records.h"
#include "ops/op.h"

namespace {

using model::Layout;
using model::Node;
using model::NodeKind;

// Sequence s starts from this seed plus s, so a sequence named in a failure can be run alone with
// the same draws.
constexpr uint32_t kSeed = 20261216;
constexpr int kSequences = 200;
constexpr int kEditsPerSequence = 30;

// All random choices of a sequence come from this one engine, so the order of the calls matters:
// adding or removing a draw changes everything after it. The standard leaves the method of
// uniform_int_distribution open, so another standard library may give other sequences for the same
// seed.
class Random {
 public:
  explicit Random(uint32_t seed) : rng_(seed) {}
  // The bound is exclusive: below(8) gives 0 to 7. It must not be 0, because n - 1 would wrap
  // around to the largest size_t.
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  // chance(30) is true for the draws 0 to 29 out of 0 to 99.
  bool chance(int percent) { return static_cast<int>(below(100)) < percent; }
  template <class T>
  const T& one_of(const std::vector<T>& v) {
    // The list must not be empty. The result refers into the list and lives no longer than it
    // does.
    return v[below(v.size())];
  }

 private:
  std::mt19937 rng_;
};

// Zero, a fraction and a negative size are included because both ways of laying out must agree on
// odd input too.
const std::vector<float> kSizes{0.0f, 1.0f, 10.5f, 24.0f, 40.0f, 100.0f, 240.0f, -3.0f};
const std::vector<float> kSpacing{0.0f, 4.0f, 8.0f, 12.5f};
const std::vector<std::string> kTexts{"", "A", "Hello", "A body text long enough to wrap over a few lines of a card",
                                      "two\nlines"};

// Ids come from a small pool, so that parents often name real nodes and ids sometimes repeat.
std::string some_id(Random& r, size_t pool) { return "n" + std::to_string(r.below(pool)); }

// Draws every layout setting anew, whatever the node had before. Fixed, filling, hugging and
// absolute sizes can therefore meet in one node.
void shuffle_style(Random& r, Node& n) {
  static const std::vector<Layout> layouts{Layout::Free, Layout::Row, Layout::Column};
  static const std::vector<model::Align> aligns{model::Align::Start, model::Align::Center, model::Align::End};
  n.style.layout = r.one_of(layouts);
  n.style.align_items = r.one_of(aligns);
  n.style.gap = r.one_of(kSpacing);
  n.style.padding = r.one_of(kSpacing);
  n.style.fill_width = r.chance(30);
  n.style.hug_width = r.chance(35);
  n.style.hug_height = r.chance(45);
  n.style.absolute = r.chance(8);
  n.style.font_size = r.chance(50) ? 16.0f : 13.5f;
  n.style.font_weight = r.chance(70) ? 400 : 700;
}

Node random_node(Random& r, std::string id, size_t pool) {
  // Frame is listed twice, which makes two in five nodes a frame and gives more nested layouts.
  static const std::vector<NodeKind> kinds{NodeKind::Artboard, NodeKind::Frame, NodeKind::Frame, NodeKind::Text,
                                           NodeKind::Rect};
  Node n;
  n.id = std::move(id);
  n.kind = r.one_of(kinds);
  // About one node in five is a root. Of the others, one in twenty names "ghost", which no node is
  // called. The rest take an id from the pool, which may be a later node, a missing one or the
  // node itself, so broken and circular parents occur from the start.
  if (!r.chance(20)) n.parent = r.chance(5) ? std::string("ghost") : some_id(r, pool);
  // Eight in ten name P1. The remainder is split between the divider D1 and P2.
  n.page = r.chance(80) ? "P1" : (r.chance(50) ? "D1" : "P2");
  n.x = r.one_of(kSizes);
  n.y = r.one_of(kSizes);
  n.w = r.one_of(kSizes);
  n.h = r.one_of(kSizes);
  n.visible = !r.chance(8);
  if (n.kind == NodeKind::Text) n.text = r.one_of(kTexts);
  n.style.opacity = 1.0f;
  shuffle_style(r, n);
  return n;
}

// Makes a file with one owner, who is the actor in both tests and so has the rights for every kind
// of edit. Nodes are put straight into the list, without passing through an operation first.
model::Workspace random_workspace(Random& r) {
  model::Workspace ws;
  ws.users = {{"U1", "Mirte", "mirte@example.com", "#ef4444", ""}};
  ws.teams = {{"T1", "Studio", {{"U1", model::Role::Owner}}}};
  ws.projects = {{"PR1", "T1", "Site", false, "U1", {}}};
  model::File f;
  f.id = "F1";
  f.project_id = "PR1";
  f.pages = {{"P1", "Home", "", false}, {"D1", "", "", true}, {"P2", "About", "", false}};
  // Gives 4 to 43 nodes. The same count is used as the id pool, so early nodes can name parents
  // that come later in the list.
  const size_t count = 4 + r.below(40);
  for (size_t i = 0; i < count; ++i) {
    // Now and then an id that an earlier node has already.
    std::string id = r.chance(4) ? some_id(r, count) : "n" + std::to_string(i);
    f.nodes.push_back(random_node(r, std::move(id), count));
  }
  ws.files.push_back(std::move(f));
  return ws;
}

// One random edit of the file as it is now.
ops::Op random_edit(Random& r, const model::File& f) {
  // Four more than the number of nodes, so that some drawn ids belong to no node even when the
  // list is short.
  const size_t pool = f.nodes.size() + 4;
  // Returns a pointer into the list, or null when earlier edits have emptied it. The pointer holds
  // because the edit is only described here and applied after the return.
  auto existing = [&]() -> const Node* { return f.nodes.empty() ? nullptr : &f.nodes[r.below(f.nodes.size())]; };
  // Of 100 rolls, 60 add or change nodes, 15 delete, 18 reorder, 4 replace the page list and 3
  // delete a page.
  const size_t roll = r.below(100);
  if (roll < 60) {
    std::vector<Node> nodes;
    // Three edits in four send a single node. The others send one to three, so that several
    // changes meet in one repair.
    const size_t count = 1 + (r.chance(25) ? r.below(3) : 0);
    for (size_t k = 0; k < count; ++k) {
      const Node* base = existing();
      if (!base || r.chance(15)) {
        // Mostly a new id, otherwise one from the pool, which replaces the whole node if that id
        // is in use.
        nodes.push_back(random_node(r, r.chance(70) ? "new" + std::to_string(r.below(1000)) : some_id(r, pool), pool));
        continue;
      }
      // Starts from the node as it is now and changes one group of fields. An edit this small is
      // where the incremental way has the least reason to touch other nodes.
      Node n = *base;
      switch (r.below(8)) {
        case 0:  // a move: to another parent (a descendant now and then), to the top, or nowhere real
          if (r.chance(20))
            n.parent.reset();
          else if (r.chance(10))
            n.parent = n.id;
          else
            n.parent = some_id(r, pool);
          break;
        case 1:
          n.w = r.one_of(kSizes);
          n.h = r.one_of(kSizes);
          break;
        case 2:
          n.text = r.one_of(kTexts);
          break;
        case 3:
          shuffle_style(r, n);
          break;
        case 4:
          n.x = r.one_of(kSizes);
          n.y = r.one_of(kSizes);
          break;
        case 5:
          n.visible = !n.visible;
          n.style.absolute = r.chance(20);
          break;
        case 6:
          // The new page is a divider or a page that does not exist, so a root that is sent this
          // way needs its page repaired.
          n.name = "renamed";
          n.page = r.chance(50) ? "D1" : "gone";
          break;
        default:
          n = random_node(r, n.id, pool);
          break;
      }
      nodes.push_back(std::move(n));
    }
    return ops::UpsertNodes{"F1", std::move(nodes)};
  }
  if (roll < 75) {
    std::vector<std::string> ids;
    const Node* n = existing();
    // Mostly a real node, sometimes an id that may be missing. The optional second id may repeat
    // the first or lie inside its tree.
    ids.push_back(n && r.chance(85) ? n->id : some_id(r, pool));
    if (r.chance(20)) ids.push_back(some_id(r, pool));
    return ops::DeleteNodes{"F1", std::move(ids)};
  }
  if (roll < 93) {
    const Node* n = existing();
    return ops::ReorderNode{"F1", n ? n->id : "none", r.chance(50)};
  }
  if (roll < 97) {
    // D1 is dropped each time and P1 half of the time, so roots have to move. Later edits can
    // still name the dropped pages.
    std::vector<model::Page> pages{{"P2", "About", "", false}, {"P3", "New", "", false}};
    if (r.chance(50)) pages.push_back({"P1", "Home", "", false});
    return ops::SetPages{"F1", std::move(pages)};
  }
  // P3 exists only after a SetPages edit has brought it in; before that, this deletes an unknown
  // page.
  return ops::DeletePage{"F1", r.chance(50) ? "P2" : "P3"};
}

// Plain == would treat 0.0 and -0.0 as equal and a NaN as different from itself. Comparing the
// bits avoids both.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// The first difference between the two node lists, or empty.
std::string difference(const std::vector<Node>& got, const std::vector<Node>& want) {
  // Checked first, because the loop below reads both lists with one index.
  if (got.size() != want.size())
    return "node count " + std::to_string(got.size()) + " vs " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const Node& a = got[i];
    const Node& b = want[i];
    std::ostringstream out;
    out << "node " << i << " (" << b.id << "): ";
    if (a.id != b.id || a.parent != b.parent || a.page != b.page) return out.str() + "id, parent or page";
    if (bits(a.x) != bits(b.x) || bits(a.y) != bits(b.y)) {
      out << "position " << a.x << "," << a.y << " vs " << b.x << "," << b.y;
      return out.str();
    }
    if (bits(a.w) != bits(b.w) || bits(a.h) != bits(b.h)) {
      out << "size " << a.w << "x" << a.h << " vs " << b.w << "x" << b.h;
      return out.str();
    }
    // Catches whatever the named checks above did not cover, such as style, text or visibility.
    if (!(a == b)) return out.str() + "other fields";
  }
  return "";
}

// Applies the same edits to two copies of one workspace, one working through the index and one
// with full passes. The lists are compared after every edit, so a failure names the first edit at
// which they part.
TEST(IncrementalEdits, RandomSequencesMatchFullPasses) {
  const model::Actor actor = model::Actor::member("U1");
  for (int seq = 0; seq < kSequences; ++seq) {
    Random r(kSeed + static_cast<uint32_t>(seq));
    model::Workspace by_index = random_workspace(r);
    model::Workspace full = by_index;
    // Set on the copy alone; this flag is the one difference between the two files at the start.
    full.files[0].index.incremental = false;
    for (int step = 0; step < kEditsPerSequence; ++step) {
      if (r.chance(2)) {
        // A node added behind the edits' back, repeating an id: noticed, and laid out whole.
        const Node extra = random_node(r, some_id(r, full.files[0].nodes.size() + 1), 8);
        by_index.files[0].nodes.push_back(extra);
        full.files[0].nodes.push_back(extra);
      }
      // Drawn from one file and applied to both. That is sound because their nodes and pages were
      // found equal after the previous edit.
      const ops::Op edit = random_edit(r, full.files[0]);
      const util::Status a = by_index.apply(actor, edit);
      const util::Status b = full.apply(actor, edit);
      // An edit may be refused, for example one that would leave no content page. What counts is
      // that both sides decide alike.
      ASSERT_EQ(static_cast<bool>(a), static_cast<bool>(b)) << "sequence " << seq << " edit " << step;
      const std::string diff = difference(by_index.files[0].nodes, full.files[0].nodes);
      ASSERT_EQ(diff, "") << "sequence " << seq << " edit " << step << ": " << edit.fmt();
      ASSERT_EQ(by_index.files[0].pages, full.files[0].pages) << "sequence " << seq << " edit " << step;
    }
  }
}

// What the index keeps beside the list for the layout and the walks up the tree, against the
// list itself: the first difference, or empty.
std::string stale_copy(model::File& f) {
  // An index that is not ready for this list has no copies worth comparing, so that counts as no
  // difference.
  if (!f.index.ready(f.nodes)) return "";
  const std::vector<model::NodeIndex::LayoutMemo>& memos = f.index.memos();
  for (size_t i = 0; i < f.nodes.size(); ++i) {
    const Node& n = f.nodes[i];
    const model::NodeIndex::LayoutMemo& m = memos[i];
    const std::string at = "node " + std::to_string(i) + " (" + n.id + "): ";
    // The copies are stored by position, so entry i must describe node i. After a reorder or a
    // deletion, an entry left at its old place shows up here.
    if (bits(m.x) != bits(n.x) || bits(m.y) != bits(n.y) || bits(m.w) != bits(n.w) || bits(m.h) != bits(n.h))
      return at + "size or position";
    if (m.visible != n.visible || m.absolute != n.style.absolute || m.fill_width != n.style.fill_width)
      return at + "flags";
    // Finds the parent the slow way, from the front of the list. With a repeated id the first node
    // wins, and kNone remains for a root or for a parent that does not exist.
    model::NodeIndex::Pos parent = model::NodeIndex::kNone;
    for (size_t k = 0; n.parent && k < f.nodes.size() && parent == model::NodeIndex::kNone; ++k)
      if (f.nodes[k].id == *n.parent) parent = static_cast<model::NodeIndex::Pos>(k);
    if (f.index.parent_at(static_cast<model::NodeIndex::Pos>(i)) != parent) return at + "parent position";
  }
  return "";
}

// Looks at the index itself and not at the resulting nodes: a stale copy may do no visible damage
// until some later edit relies on it.
TEST(IncrementalEdits, IndexKeepsItsCopiesOfTheList) {
  const model::Actor actor = model::Actor::member("U1");
  for (int seq = 0; seq < kSequences / 2; ++seq) {
    // Sequence 0 here starts from the same file as sequence 7 of the test above, but the edits
    // soon differ, since this loop makes no draw for an extra node.
    Random r(kSeed + 7 + static_cast<uint32_t>(seq));
    model::Workspace ws = random_workspace(r);
    for (int step = 0; step < kEditsPerSequence; ++step) {
      const ops::Op edit = random_edit(r, ws.files[0]);
      (void)ws.apply(actor, edit);
      // The status of the edit is not looked at: after a refused edit the copies must match the
      // list just as well.
      const std::string stale = stale_copy(ws.files[0]);
      ASSERT_EQ(stale, "") << "sequence " << seq << " edit " << step << ": " << edit.fmt();
    }
  }
}

}  // namespace

/*
 * Exercises how a file finds its way through its flat node list, where the tree exists only as
 * parent ids, and how it repairs that list. The first tests cover lookups, subtrees, positions and
 * pages, including input with loops, repeated ids and missing parents. The editor tests cover a
 * short list of recent editors. The last ones cover break_cycles and normalize, which change
 * parents and pages so that roots lie on content pages and parent chains end.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/records.h"

using model::File;
using model::Node;
using model::Page;

namespace {

// Page defaults to empty because a child's own page plays no part in the lookups; only that of the
// topmost node counts.
Node nd(std::string id, std::optional<std::string> parent, std::string page = "", float x = 0.0f,
        float y = 0.0f) {
  Node n;
  n.id = std::move(id);
  n.parent = std::move(parent);
  n.page = std::move(page);
  n.x = x;
  n.y = y;
  return n;
}

Page pg(std::string id, bool divider = false) { return Page{std::move(id), "n", "", divider}; }

// Turns node pointers into ids, so that results compare by content and in order.
std::vector<std::string> ids(const std::vector<const Node*>& nodes) {
  std::vector<std::string> out;
  for (const Node* n : nodes) out.push_back(n->id);
  return out;
}

std::optional<std::string> parent_of(const File& f, size_t i) { return f.nodes.at(i).parent; }

using Ids = std::vector<std::string>;

TEST(FileStructure, EmptyFileGivesEmptyAnswers) {
  File f;
  EXPECT_TRUE(f.roots().empty());
  EXPECT_TRUE(f.roots_on("p").empty());
  EXPECT_TRUE(f.children("x").empty());
  // The starting id is returned even when no such node exists, so a non-empty subtree does not
  // prove that the node is there.
  EXPECT_EQ(f.subtree("x"), Ids{"x"});
  EXPECT_EQ(f.abs_pos("x"), std::make_pair(0.0f, 0.0f));
  EXPECT_EQ(f.page_of("x"), std::nullopt);
  EXPECT_EQ(f.artboard_of("x"), nullptr);
  EXPECT_EQ(f.first_page(), nullptr);
  EXPECT_EQ(f.node("x"), nullptr);
}

TEST(FileStructure, PagesSkipDividers) {
  File f;
  f.pages = {pg("a", true), pg("b", true)};
  EXPECT_EQ(f.first_page(), nullptr);
  EXPECT_EQ(f.page("a"), nullptr);

  f.pages = {pg("d", true), pg("p"), pg("d"), pg("q")};
  // Marks the content page, to tell it from the divider that shares its id.
  f.pages[2].name = "later";
  ASSERT_NE(f.first_page(), nullptr);
  EXPECT_EQ(f.first_page()->id, "p");
  ASSERT_NE(f.page("d"), nullptr);
  EXPECT_EQ(f.page("d")->name, "later");  // the divider with the same id is passed over
  EXPECT_EQ(f.page("Q"), nullptr);        // ids are exact bytes
}

TEST(FileStructure, LookupsTakeTheFirstInListOrder) {
  File f;
  // Two nodes share the id r. Lookup by id gives the first, but both count as roots, and children
  // match on the parent id alone, so a and b belong to r whichever one was meant.
  f.nodes = {nd("r", std::nullopt, "p1"), nd("a", "r"), nd("r", std::nullopt, "p2"), nd("b", "r"),
             nd("c", std::nullopt, "p1"), nd("d", "a")};
  EXPECT_EQ(f.node("r")->page, "p1");
  f.node_mut("r")->name = "changed";
  EXPECT_EQ(f.nodes[0].name, "changed");
  EXPECT_EQ(f.node(" r"), nullptr);

  EXPECT_EQ(ids(f.roots()), (Ids{"r", "r", "c"}));
  EXPECT_EQ(ids(f.roots_on("p1")), (Ids{"r", "c"}));
  EXPECT_EQ(ids(f.children("r")), (Ids{"a", "b"}));
  EXPECT_EQ(ids(f.children("d")), Ids{});
}

TEST(FileStructure, SubtreeIsBreadthFirstInListOrder) {
  File f;
  // C comes before B in the list; B has a child D; E is a child of C.
  f.nodes = {nd("D", "B"), nd("C", "N"), nd("N", std::nullopt), nd("B", "N"), nd("E", "C")};
  EXPECT_EQ(f.subtree("N"), (Ids{"N", "C", "B", "E", "D"}));
  EXPECT_EQ(f.subtree("B"), (Ids{"B", "D"}));
  EXPECT_EQ(f.subtree("missing"), Ids{"missing"});
}

TEST(FileStructure, SubtreeEndsOnLoopsAndRepeatedIds) {
  File f;
  // An id is listed once however many nodes carry it. From A the walk reaches B, whose child is A
  // again, and ends there; the three nodes named R give a single R followed by K.
  f.nodes = {nd("S", "S"), nd("A", "B"), nd("B", "A"), nd("R", std::nullopt), nd("R", "R"),
             nd("R", "R"), nd("K", "R")};
  EXPECT_EQ(f.subtree("S"), Ids{"S"});
  EXPECT_EQ(f.subtree("A"), (Ids{"A", "B"}));
  EXPECT_EQ(f.subtree("R"), (Ids{"R", "K"}));
}

TEST(FileStructure, AbsPosSumsAncestorsUpToLimit) {
  File f;
  f.nodes = {nd("root", std::nullopt, "p", 100.0f, 50.0f), nd("mid", "root", "", 10.0f, 5.0f),
             nd("leaf", "mid", "", 1.5f, 2.5f), nd("orphan", "gone", "", 7.0f, 8.0f),
             nd("self", "self", "", 1.0f, 2.0f)};
  // Each node's offset is added to those of its ancestors: 1.5 + 10 + 100 = 111.5 and 2.5 + 5 + 50
  // = 57.5. These values are exact in a float, so comparing with == is sound.
  EXPECT_EQ(f.abs_pos("leaf"), std::make_pair(111.5f, 57.5f));
  EXPECT_EQ(f.abs_pos("root"), std::make_pair(100.0f, 50.0f));
  // A parent id that names no node ends the walk, leaving the node's own offset.
  EXPECT_EQ(f.abs_pos("orphan"), std::make_pair(7.0f, 8.0f));
  EXPECT_EQ(f.abs_pos("self"), std::make_pair(257.0f, 514.0f));  // the node and 256 "ancestors"
  EXPECT_EQ(f.abs_pos("none"), std::make_pair(0.0f, 0.0f));
}

TEST(FileStructure, TopOfAChain) {
  File f;
  // The page comes from the top of the chain: t climbs through frame to board and gets p1, not the
  // page set on frame. An orphan is its own top. A loop has no top, so its nodes, and those
  // hanging on it such as into, have neither artboard nor page.
  f.nodes = {nd("board", std::nullopt, "p1"), nd("frame", "board", "ignored"), nd("t", "frame"),
             nd("orphan", "gone", "own"), nd("self", "self", "p1"), nd("A", "B", "p1"),
             nd("B", "A", "p1"), nd("into", "A", "p1")};
  struct Case {
    std::string id;
    std::optional<std::string> top;
    std::optional<std::string> page;
  };
  const std::vector<Case> cases = {
      {"t", "board", "p1"},       {"board", "board", "p1"}, {"orphan", "orphan", "own"},
      {"self", std::nullopt, std::nullopt}, {"A", std::nullopt, std::nullopt},
      {"into", std::nullopt, std::nullopt}, {"none", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const Node* top = f.artboard_of(c.id);
    EXPECT_EQ(top ? std::optional<std::string>(top->id) : std::nullopt, c.top) << c.id;
    EXPECT_EQ(f.page_of(c.id), c.page) << c.id;
  }
}

TEST(FileStructure, OpenCommentsCountsUnresolved) {
  File f;
  // Default comments are unresolved, so one resolved out of three leaves two open.
  f.comments.resize(3);
  f.comments[1].resolved = true;
  EXPECT_EQ(f.open_comments(), 2u);
}

TEST(FileStructure, NoteEditorKeepsFiveNewestFirst) {
  File f;
  f.note_editor("u1", "", 1);
  f.note_editor("u1", "claude", 2);  // a person and their agent are different entries
  f.note_editor("u2", "", 3);
  f.note_editor("u3", "", 4);
  f.note_editor("u4", "", 5);
  ASSERT_EQ(f.editors.size(), 5u);

  f.note_editor("u1", "", 6);  // an existing pair moves to the front with its new time
  ASSERT_EQ(f.editors.size(), 5u);
  EXPECT_EQ(f.editors[0], (model::Editor{"u1", "", 6}));
  // The list is now u1, u4, u3, u2 and the u1 entry with claude. That entry kept its time 2 and
  // sank to the end, so it is the next to go.
  EXPECT_EQ(f.editors[4], (model::Editor{"u1", "claude", 2}));

  f.note_editor("u5", "", 7);  // a sixth pair drops the oldest
  ASSERT_EQ(f.editors.size(), 5u);
  EXPECT_EQ(f.editors[0], (model::Editor{"u5", "", 7}));
  EXPECT_EQ(f.editors[4], (model::Editor{"u2", "", 3}));
  for (const auto& e : f.editors) EXPECT_FALSE(e.user_id == "u1" && e.agent == "claude");
}

TEST(FileStructure, NoteEditorTrimsAnOverlongList) {
  File f;
  f.editors.assign(8, model::Editor{"old", "", 0});
  f.note_editor("old", "", 1);  // every entry of the pair goes, not just the first
  EXPECT_EQ(f.editors, (std::vector<model::Editor>{{"old", "", 1}}));
  // Same length again, but the loop below makes the ids distinct, so nothing is merged: eight
  // entries and the new one make nine, and four are dropped.
  f.editors.assign(8, model::Editor{"old", "", 0});
  for (size_t i = 0; i < f.editors.size(); ++i) f.editors[i].user_id += std::to_string(i);
  f.note_editor("new", "", 1);
  EXPECT_EQ(f.editors.size(), 5u);
}

TEST(FileStructure, BreakCyclesClearsOneNodePerLoop) {
  struct Case {
    std::string label;
    std::vector<Node> nodes;
    std::vector<std::optional<std::string>> parents_after;
  };
  // The node cleared is the first one on the loop that is reached when walking up from nodes in
  // list order. For C into A and B the walk is C, A, B and back to A, so A loses its parent while
  // C and B keep theirs. A parent that names no node is no loop and stays; clearing it is left to
  // normalize.
  const std::vector<Case> cases = {
      {"self parent", {nd("S", "S")}, {std::nullopt}},
      {"A and B, A first", {nd("A", "B"), nd("B", "A")}, {std::nullopt, "A"}},
      {"C into A and B", {nd("C", "A"), nd("A", "B"), nd("B", "A")}, {"A", std::nullopt, "A"}},
      {"three-node loop", {nd("X", "Y"), nd("Y", "Z"), nd("Z", "X")}, {std::nullopt, "Z", "X"}},
      {"two loops", {nd("A", "B"), nd("B", "A"), nd("S", "S")}, {std::nullopt, "A", std::nullopt}},
      {"dangling kept", {nd("O", "gone"), nd("K", "O")}, {"gone", "O"}},
      {"chain without loop", {nd("L", "M"), nd("M", "R"), nd("R", std::nullopt)}, {"M", "R", std::nullopt}},
  };
  for (const Case& c : cases) {
    File f;
    f.nodes = c.nodes;
    f.break_cycles();
    for (size_t i = 0; i < c.nodes.size(); ++i) EXPECT_EQ(parent_of(f, i), c.parents_after[i]) << c.label << " #" << i;
  }
}

TEST(FileStructure, BreakCyclesOnRepeatedIdsClearsTheFirstNode) {
  File f;
  // Two nodes named R: the later one's parent (R itself) closes a loop; the first R is cleared.
  f.nodes = {nd("R", "P"), nd("P", std::nullopt), nd("R", "R")};
  f.break_cycles();
  // Parent ids resolve to the first node of that id, so once it is a root the later R hangs from
  // it and the chain ends.
  EXPECT_EQ(parent_of(f, 0), std::nullopt);
  EXPECT_EQ(parent_of(f, 2), "R");
}

TEST(FileStructure, NormalizeWithOnlyDividers) {
  File f;
  f.pages = {pg("d1", true), pg("d2", true)};
  // Neither a divider nor an empty page can hold a root, so a and b need the page that normalize
  // appends. The third node has a parent and keeps its page, even one that does not exist.
  f.nodes = {nd("a", std::nullopt, "d1"), nd("b", std::nullopt, ""), nd("c", "a", "elsewhere")};
  f.normalize();
  ASSERT_EQ(f.pages.size(), 3u);
  const Page& added = f.pages[2];
  EXPECT_EQ(added.name, "Page 1");
  EXPECT_EQ(added.icon, "\U0001F4C4");
  EXPECT_FALSE(added.divider);
  EXPECT_EQ(added.id.size(), 26u);
  EXPECT_EQ(f.nodes[0].page, added.id);
  EXPECT_EQ(f.nodes[1].page, added.id);
  EXPECT_EQ(f.nodes[2].page, "elsewhere");  // children are not touched
}

TEST(FileStructure, NormalizeMovesStrayRootsToTheFirstContentPage) {
  File f;
  f.pages = {pg("d", true), pg("p1"), pg("p2")};
  f.nodes = {nd("on2", std::nullopt, "p2"), nd("ondiv", std::nullopt, "d"), nd("nowhere", std::nullopt, "zz"),
             nd("empty", std::nullopt, "")};
  // Kept to show that no page is added or changed when a content page is already there.
  File before = f;
  f.normalize();
  EXPECT_EQ(f.pages, before.pages);
  EXPECT_EQ(f.nodes[0].page, "p2");
  EXPECT_EQ(f.nodes[1].page, "p1");
  EXPECT_EQ(f.nodes[2].page, "p1");
  EXPECT_EQ(f.nodes[3].page, "p1");
}

TEST(FileStructure, NormalizeClearsDanglingParentsAndLoops) {
  File f;
  f.pages = {pg("p1")};
  // Parents have to be cleared before pages are assigned: orphan and A become roots only through
  // the clearing, and both still end up on p1.
  f.nodes = {nd("orphan", "gone", "p9"), nd("kid", "orphan"), nd("A", "B", ""), nd("B", "A", ""),
             nd("S", "S", "p1")};
  f.normalize();
  EXPECT_EQ(parent_of(f, 0), std::nullopt);  // reachable again, as a root on a content page
  EXPECT_EQ(f.nodes[0].page, "p1");
  EXPECT_EQ(parent_of(f, 1), "orphan");
  EXPECT_EQ(parent_of(f, 2), std::nullopt);
  EXPECT_EQ(f.nodes[2].page, "p1");
  EXPECT_EQ(parent_of(f, 3), "A");
  EXPECT_EQ(parent_of(f, 4), std::nullopt);
  // B is absent because only A was cut loose; B and kid remain children.
  EXPECT_EQ(ids(f.roots()), (Ids{"orphan", "A", "S"}));

  File again = f;
  again.normalize();
  EXPECT_EQ(again, f);  // a normal file stays as it is
}

TEST(FileStructure, PageConstructors) {
  Page p = Page::make("Home", "\U0001F3E0");
  EXPECT_EQ(p.name, "Home");
  EXPECT_EQ(p.icon, "\U0001F3E0");
  EXPECT_FALSE(p.divider);
  Page d = Page::make_divider();
  EXPECT_TRUE(d.divider);
  EXPECT_TRUE(d.name.empty());
  EXPECT_TRUE(d.icon.empty());
  // Dividers get ids of their own too, just as content pages do.
  EXPECT_NE(p.id, d.id);
  EXPECT_EQ(d.id.size(), 26u);
}

}  // namespace

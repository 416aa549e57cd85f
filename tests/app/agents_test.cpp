// Agents at work: the per-file summary, the sentence about a work, the busy names, the live
// agents of the dashboard and the marks drawn for agents.
#include <gtest/gtest.h>
#include <imgui.h>

#include "ai/ai.h"
#include "app/headless.h"
#include "app/live.h"
#include "app/world.h"

namespace {

using world::agent;

// Runs each presence list through ai::busy, ai::state and ai::describe for f1 and compares every
// result. In the row of five text layers the sentence names two and counts the rest by distinct
// name: five layers with one name twice are four names, hence "Title, Body and 2 more".
TEST(AgentsAtWork, StateDescribeAndBusy) {
  struct Case {
    const char* name;
    std::vector<model::Presence> presence;
    std::vector<std::string> busy;                // ai::busy for f1
    std::vector<std::string> works;               // ids of the works kept
    std::vector<std::string> sentences;           // ai::describe of each work
    // Artboard id to the name of the one agent shown on it; a later agent on the same artboard
    // does not replace the first.
    std::map<std::string, std::string> artboards;
    // Page id to agent name, under the same rule: in the last row pg1 stays with Cursor although
    // Claude also works on A1.
    std::map<std::string, std::string> pages;
  };
  const std::vector<Case> cases = {
      {"deleted nodes only: no work, but busy",
       {agent("a", "Claude", "f1", {"gone", "gone2"})},
       {"Claude"},
       {},
       {},
       {},
       {}},
      {"an empty list is not at work", {agent("a", "Claude", "f1", {})}, {}, {}, {}, {}, {}},
      {"another file does not count", {agent("a", "Claude", "f2", {"B1"})}, {}, {}, {}, {}, {}},
      {"a person does not count",
       {[] {
         // This entry would count as work on T1 if the flag were left set, so the row tests
         // is_agent alone.
         model::Presence p = agent("a", "Ann", "f1", {"T1"});
         p.is_agent = false;
         return p;
       }()},
       {},
       {},
       {},
       {},
       {}},
      {"an artboard itself: the artboard part alone",
       {agent("a", "Claude", "f1", {"A1"})},
       {"Claude"},
       {"agent:a"},
       {"1 artboard"},
       {{"A1", "Claude"}},
       {{"pg1", "Claude"}}},
      {"five text layers, one name twice",
       {agent("a", "Claude", "f1", {"T1", "T2", "T3", "T4", "T5"})},
       {"Claude"},
       {"agent:a"},
       {"Title, Body and 2 more on 1 artboard"},
       {{"A1", "Claude"}},
       {{"pg1", "Claude"}}},
      {"two names on two artboards",
       {agent("a", "Claude", "f1", {"T3", "gone", "H1"})},
       {"Claude"},
       {"agent:a"},
       {"Body, Header on 2 artboards"},
       {{"A1", "Claude"}, {"A2", "Claude"}},
       {{"pg1", "Claude"}, {"pg2", "Claude"}}},
      {"one name",
       {agent("a", "Claude", "f1", {"H1"})},
       {"Claude"},
       {"agent:a"},
       {"Header on 1 artboard"},
       {{"A2", "Claude"}},
       {{"pg2", "Claude"}}},
      {"two agents on one artboard: the first in presence order keeps it",
       {agent("b", "Cursor", "f1", {"T1"}), agent("a", "Claude", "f1", {"T3", "H1"})},
       {"Cursor", "Claude"},
       {"agent:b", "agent:a"},
       {"Title on 1 artboard", "Body, Header on 2 artboards"},
       {{"A1", "Cursor"}, {"A2", "Claude"}},
       {{"pg1", "Cursor"}, {"pg2", "Claude"}}},
  };
  for (const Case& c : cases) {
    // Built anew for each row because the hub takes the workspace by move.
    model::Workspace ws = world::workspace();
    ws.presence = c.presence;
    const hub::Hub h = world::hub_of(std::move(ws));
    // A reference into the hub's own workspace, so h has to outlive every use of f1.
    const model::File& f1 = *h.workspace.file("f1");
    // busy is given the presence list and a file id but no file, so it cannot tell that a node is
    // deleted. That is why "gone" still makes Claude busy while state finds no work.
    EXPECT_EQ(ai::busy(h.workspace.presence, "f1"), c.busy) << c.name;
    const ai::State s = ai::state(h, f1);
    std::vector<std::string> ids, sentences;
    std::set<std::string> nodes;
    for (const ai::Work& w : s.works) {
      ids.push_back(w.id);
      sentences.push_back(ai::describe(f1, w));
      nodes.insert(w.nodes.begin(), w.nodes.end());
    }
    EXPECT_EQ(ids, c.works) << c.name;
    EXPECT_EQ(sentences, c.sentences) << c.name;
    // The summary's node set has to be the union of the nodes of its works, with nothing from
    // deleted ids or other files.
    EXPECT_EQ(s.nodes, nodes) << c.name;
    EXPECT_EQ(s.artboards, c.artboards) << c.name;
    EXPECT_EQ(s.pages, c.pages) << c.name;
  }
}

// The file is empty, so the count comes from the ids in the work and not from a lookup. Zero takes
// the plural like two; the singular shows up in the table above as "1 artboard".
TEST(AgentsAtWork, DescribeCountsArtboardsInThePlural) {
  model::File f;
  ai::Work none{"agent:a", "Claude", {}, {}, {}};
  EXPECT_EQ(ai::describe(f, none), "0 artboards");
  ai::Work two{"agent:a", "Claude", {}, {"A1", "A2"}, {}};
  EXPECT_EQ(ai::describe(f, two), "2 artboards");
}

// Each expected entry holds an agent name, the files it is in and one item per presence. In the
// last row four presences give two entries: Claude's a, b and c become three items in presence
// order, while f1 is listed once although a and c are both in it.
TEST(LiveAgents, GroupedByNameForWhatTheViewerMaySee) {
  struct Case {
    const char* name;
    std::vector<model::Presence> presence;
    std::vector<dashboard::Live> live;  // for Ann (u1)
  };
  using Item = std::tuple<std::string, std::string, std::string, std::string>;
  const std::vector<Case> cases = {
      {"nothing being worked on", {agent("a", "Claude", "f1", {})}, {}},
      {"a file the viewer may not see", {agent("a", "Claude", "f3", {"C1"})}, {}},
      {"all its nodes deleted", {agent("a", "Claude", "f1", {"gone"})}, {}},
      {"a file that does not exist", {agent("a", "Claude", "f9", {"A1"})}, {}},
      {"an unnamed frame",
       {agent("a", "Claude", "f1", {"F1", "T1"})},
       {{"Claude", {{"f1", "Landing"}}, {Item{"f1", "Landing", "agent:a", "Editing Frame"}}}}},
      {"two artboards",
       {agent("a", "Claude", "f1", {"T3", "H1"})},
       {{"Claude", {{"f1", "Landing"}}, {Item{"f1", "Landing", "agent:a", "Editing Body on 2 artboards"}}}}},
      {"an artboard by name",
       {agent("a", "Claude", "f1", {"A2"})},
       {{"Claude", {{"f1", "Landing"}}, {Item{"f1", "Landing", "agent:a", "Editing Phone"}}}}},
      {"alike names in two files share an entry, in first-seen order",
       {agent("x", "Cursor", "f2", {"B1"}), agent("a", "Claude", "f1", {"T1"}), agent("b", "Claude", "f2", {"B1"}),
        agent("c", "Claude", "f1", {"T4"})},
       {{"Cursor", {{"f2", "Pricing"}}, {Item{"f2", "Pricing", "agent:x", "Editing Board"}}},
        {"Claude",
         {{"f1", "Landing"}, {"f2", "Pricing"}},
         {Item{"f1", "Landing", "agent:a", "Editing Title"}, Item{"f2", "Pricing", "agent:b", "Editing Board"},
          Item{"f1", "Landing", "agent:c", "Editing Link"}}}}},
  };
  for (const Case& c : cases) {
    model::Workspace ws = world::workspace();
    ws.presence = c.presence;
    const hub::Hub h = world::hub_of(std::move(ws));
    EXPECT_EQ(dashboard::live_agents(h, "u1"), c.live) << c.name;
  }
}

// Draws into a list of its own, so the vertices a test inspects come from the mark alone and not
// from other windows of the frame.
class Marks : public ::testing::Test {
 protected:
  // Declared before dl, whose initializer needs a current ImGui context; members are built in this
  // order and destroyed in reverse.
  headless::Context ui;
  ImDrawList dl{ImGui::GetDrawListSharedData()};
  // The draw list's shared data is set up by the first frame.
  void SetUp() override {
    ImGui::NewFrame();
    dl._ResetForNewFrame();
    dl.PushClipRectFullScreen();
    dl.PushTextureID(ImGui::GetIO().Fonts->TexID);
  }
  void TearDown() override { ImGui::EndFrame(); }
};

// The phase flips at each multiple of 0.6 s: 0.59 is still in the first phase, 0.61 and 1.19 are
// in the second, and 1.21 is back to the first. The times keep clear of the exact boundary, where
// rounding would decide.
TEST_F(Marks, TheQuadSwapsItsBrightDiagonalEverySixTenthsOfASecond) {
  const ImU32 full = IM_COL32(0x4c, 0x8d, 0xff, 0xff);
  const ImU32 dim = IM_COL32(0x4c, 0x8d, 0xff, 89);
  struct Case {
    double t;
    ImU32 top_left;
  };
  for (const Case c : {Case{0.0, full}, Case{0.59, full}, Case{0.61, dim}, Case{1.19, dim}, Case{1.21, full}}) {
    // Empties the vertex buffer, so that vertex 0 belongs to this time, and also the clip stack,
    // which is why the clip rectangle is pushed again.
    dl._ResetForNewFrame();
    dl.PushClipRectFullScreen();
    ai::quad(&dl, 100.0f, 100.0f, c.t);
    ASSERT_GT(dl.VtxBuffer.Size, 0);
    // The first vertex belongs to the top-left square, the last ones to the bottom-right.
    EXPECT_EQ(dl.VtxBuffer[0].col, c.top_left) << c.t;
    bool bottom_right_like_top_left = false;
    // Walks back from the end past fully transparent vertices, since an antialiased fill can end
    // on its fringe, whose alpha is zero.
    for (int i = dl.VtxBuffer.Size - 1; i >= 0; --i)
      if ((dl.VtxBuffer[i].col >> IM_COL32_A_SHIFT) != 0) {
        bottom_right_like_top_left = dl.VtxBuffer[i].col == c.top_left;
        break;
      }
    EXPECT_TRUE(bottom_right_like_top_left) << c.t;
    // Every square stays within its 5 × 5 cell around (x ± 3.5, y ± 3.5).
    for (const ImDrawVert& v : dl.VtxBuffer) {
      // The centre offset 3.5 plus half a cell, 2.5, gives 6; the further 1 leaves room for the
      // fringe. Around 100 that allows 93 to 107.
      EXPECT_GE(v.pos.x, 100.0f - 6.0f - 1.0f);
      EXPECT_LE(v.pos.x, 100.0f + 6.0f + 1.0f);
    }
  }
}

TEST_F(Marks, TheSparkReachesItsRadiusOnBothAxes) {
  dl.Flags &= ~ImDrawListFlags_AntiAliasedFill;  // the points themselves, without a fringe
  ai::spark(&dl, IM_COL32_WHITE, 50.0f, 40.0f, 10.0f);
  ASSERT_EQ(dl.VtxBuffer.Size, 12);
  // The limits start out inverted, so the first vertex replaces all four.
  float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
  for (const ImDrawVert& v : dl.VtxBuffer) {
    x0 = std::min(x0, v.pos.x), x1 = std::max(x1, v.pos.x), y0 = std::min(y0, v.pos.y), y1 = std::max(y1, v.pos.y);
  }
  EXPECT_FLOAT_EQ(x0, 40.0f);
  EXPECT_FLOAT_EQ(x1, 60.0f);
  EXPECT_FLOAT_EQ(y0, 30.0f);
  EXPECT_FLOAT_EQ(y1, 50.0f);
  // The waist: 0.32 of the radius from the centre.
  EXPECT_FLOAT_EQ(dl.VtxBuffer[1].pos.x, 53.2f);
  // With centre (50, 40) and radius 10 the offset is 3.2, giving 53.2 and 36.8. The point lies up
  // and to the right, as y grows downwards.
  EXPECT_FLOAT_EQ(dl.VtxBuffer[1].pos.y, 36.8f);
}

}  // namespace

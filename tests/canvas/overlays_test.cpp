/*
 * Checks what the canvas draws on top of a file: zoom and size texts, selection handles, comment
 * pins, other people's pointers and the pill that follows an agent. The early tests fill a scene,
 * build its hub and call one overlay function at a time, comparing plain values without drawing a
 * frame. The later ones run ImGui frames in a headless context, because clicks, wheel input and
 * repaint requests only show across frames. App and hub keep their state from call to call, so the
 * steps inside a test build on each other and can't be reordered freely.
 */
#include <gtest/gtest.h>

#include "canvas/overlays.h"
#include "canvas/scene.h"
#include "canvas/view.h"

namespace {

using model::NodeKind;
using scene::node;

TEST(Overlays, Texts) {
  EXPECT_EQ(canvas::zoom_text(0.733f), "73%");
  EXPECT_EQ(canvas::zoom_text(0.5f), "50%");
  EXPECT_EQ(canvas::zoom_text(0.005f), "1%");  // half a per cent rounds away from zero
  EXPECT_EQ(canvas::zoom_text(8.0f), "800%");
  // Each side is rounded on its own: 239.5 goes up to 240, 160.4 down to 160. The next line shows
  // that a side under half a point reads 0 and that a large one is written out in full, without an
  // exponent.
  EXPECT_EQ(canvas::size_text(239.5f, 160.4f), "240 × 160");
  EXPECT_EQ(canvas::size_text(0.49f, 1e4f), "0 × 10000");
  // The preview text is expected even though the second flag is also true; that flag only picks
  // between the other two texts.
  EXPECT_EQ(canvas::read_only_text(true, true), "Preview – read only");
  EXPECT_EQ(canvas::read_only_text(false, true), "You can view and comment");
  EXPECT_EQ(canvas::read_only_text(false, false), "View only");
}

// Each handle is a 14 × 14 square centred on a corner, so the corner (100, 50) gives 93 to 107
// across and 43 to 57 down. The index paired with each runs clockwise from the top left, and a
// handle keeps its size whatever the size of the selection.
TEST(Overlays, Handles) {
  const auto hs = canvas::handles(app::Rect{100, 50, 300, 150});
  ASSERT_EQ(hs.size(), 4u);
  const app::Rect want[] = {{93, 43, 107, 57}, {293, 43, 307, 57}, {293, 143, 307, 157}, {93, 143, 107, 157}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(hs[i].first, i);
    EXPECT_EQ(hs[i].second, want[i]) << i;
  }
}

// With a node id, x and y count from that node's corner; without one they are a point on the page.
model::Comment comment(std::string id, std::optional<std::string> node_id, float x, float y, bool resolved = false,
                       model::AuthorKind kind = model::AuthorKind::Member) {
  model::Comment c;
  c.id = std::move(id);
  c.node_id = std::move(node_id);
  c.x = x;
  c.y = y;
  c.resolved = resolved;
  c.author_kind = kind;
  return c;
}

// Numbers are given to the unresolved comments of the whole file in list order, before the page
// and the visible area filter them. That is why the expected list jumps from 1 to 3: c2 holds
// number 2 although its page isn't shown.
TEST(Overlays, PinsAreNumberedAndPlaced) {
  scene::Scene s;
  s.app.zoom = 2;
  s.app.pan = {10, 20};
  s.add(node("board", NodeKind::Artboard, {}, 100, 100, 200, 100));
  s.add(node("child", NodeKind::Rect, "board", 10, 10, 50, 40));
  s.add(node("other", NodeKind::Artboard, {}, 0, 0, 50, 50), s.page_b);
  s.build();
  // The child's corner is at (110, 110) on the page, its own (10, 10) added to the board's (100,
  // 100). So c1 lands at (115, 116), while c3 has its x of 500 held to the child's width of 50 and
  // lands at (160, 140). c4 has no node left, so its (7, 8) is taken as a page point.
  s.file().comments = {
      comment("c1", "child", 5, 6),                                      // 1: on the child
      comment("done", "child", 0, 0, true),                              // resolved: no number
      comment("c2", "other", 1, 1),                                      // 2: on page B
      comment("c3", "child", 500, 30, false, model::AuthorKind::Agent),  // 3: past the right edge
      comment("c4", "gone", 7, 8, false, model::AuthorKind::Client),     // 4: node deleted
      comment("c5", std::nullopt, 30, 40),                               // 5: a page point
      comment("c6", std::nullopt, 5000, 40),                             // 6: off the canvas
  };
  s.app.focused_comment = "c4";
  const app::Rect area{0, 0, 1000, 800};
  const auto pins = canvas::pins(s.app, s.file(), area);
  struct Want {
    std::string id;
    int number;
    float x, y;  // page point
    ImU32 color;
  };
  const std::vector<Want> want = {
      {"c1", 1, 115, 116, canvas::pin_color(model::AuthorKind::Member)},
      {"c3", 3, 160, 140, canvas::pin_color(model::AuthorKind::Agent)},
      {"c4", 4, 7, 8, canvas::pin_color(model::AuthorKind::Client)},
      {"c5", 5, 30, 40, canvas::pin_color(model::AuthorKind::Member)},
  };
  ASSERT_EQ(pins.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(pins[i].comment, want[i].id);
    EXPECT_EQ(pins[i].number, want[i].number) << want[i].id;
    // The screen point is pan plus page point times zoom: c1 is at 10 + 115 × 2 = 240 across and
    // 20 + 116 × 2 = 252 down.
    EXPECT_FLOAT_EQ(pins[i].at.x, 10 + want[i].x * 2) << want[i].id;
    EXPECT_FLOAT_EQ(pins[i].at.y, 20 + want[i].y * 2) << want[i].id;
    EXPECT_EQ(pins[i].color, want[i].color) << want[i].id;
    EXPECT_EQ(pins[i].focused, want[i].id == "c4");
  }
  // The pin's area is 28 points square and sits up and to the right of its point, reaching one
  // point past it to the left and below.
  EXPECT_EQ(canvas::pin_area(ImVec2(100, 100)), (app::Rect{99, 73, 127, 101}));

  // Resolving the first comment renumbers the rest.
  s.file().comments[0].resolved = true;
  // c2 moves up to number 1 without being drawn here, so c3, the first pin shown, becomes 2.
  const auto after = canvas::pins(s.app, s.file(), area);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].comment, "c3");
  EXPECT_EQ(after[0].number, 2);
  // On page B only the comment of its node.
  s.app.page = s.page_b;
  const auto b = canvas::pins(s.app, s.file(), area);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].comment, "c2");
  EXPECT_EQ(b[0].number, 1);
}

model::Presence person(std::string user, std::string client, std::string file, std::optional<model::Cursor> at,
                       std::string page = "") {
  model::Presence p;
  p.user_id = std::move(user);
  // The name is built from p.user_id, because user has already been moved from at this point.
  p.name = "Person " + p.user_id;
  p.color = "#ff0000";
  p.client = std::move(client);
  p.file_id = std::move(file);
  p.cursor = at;
  p.page = std::move(page);
  return p;
}

TEST(Overlays, PeoplesPointersGlide) {
  scene::Scene s;
  s.add(node("board", NodeKind::Artboard, {}, 0, 0, 100, 100));
  hub::Hub& h = s.build();
  const std::string f = s.file().id;
  s.app.zoom = 1;
  model::Presence bot = person("agent:k", "c", f, model::Cursor{1, 1});
  bot.is_agent = true;
  h.workspace.presence = {
      person("ann", "c1", f, model::Cursor{100, 200}),
      person("bob", "c2", f, std::nullopt),                     // no pointer: selection only
      person("me", h.client_id, f, model::Cursor{5, 5}),        // this program
      bot,                                                      // agents are not drawn
      person("cid", "c3", "another-file", model::Cursor{5, 5}),  // elsewhere
      person("dan", "c4", f, model::Cursor{5, 5}, s.page_b),     // another page
      person("eve", "c5", f, model::Cursor{0, 0}, s.page_a),
  };
  // Three of the seven stay: ann, whose page is empty, bob without a pointer, and eve on the page
  // shown. The list keeps the order of the presence entries, which the indices below rely on.
  canvas::People p = canvas::track_people(s.app, h, s.file());
  ASSERT_EQ(p.list.size(), 3u);
  EXPECT_EQ(p.list[0].name, "Person ann");
  EXPECT_EQ(p.list[1].name, "Person bob");
  EXPECT_EQ(p.list[2].name, "Person eve");
  EXPECT_FALSE(p.list[1].pointer.has_value());
  // First seen: at its place, not moving.
  EXPECT_EQ(p.list[0].pointer->x, 100);
  EXPECT_FALSE(p.moving);
  EXPECT_TRUE(p.pointers);
  // Only ann and eve have a smoothed position stored; bob is listed but has no pointer to smooth.
  EXPECT_EQ(s.app.remote_cursors.size(), 2u);
  // Ann moves to (200, 200): 30 % of the way each frame.
  h.workspace.presence[0].cursor = model::Cursor{200, 200};
  p = canvas::track_people(s.app, h, s.file());
  // Each call moves the pointer 30 % of the distance still left: 100 + 0.3 × 100 = 130, then 130 +
  // 0.3 × 70 = 151. The steps shrink, so the pointer nears its target without a fixed end time.
  EXPECT_FLOAT_EQ(p.list[0].pointer->x, 130);
  EXPECT_TRUE(p.moving);
  p = canvas::track_people(s.app, h, s.file());
  EXPECT_FLOAT_EQ(p.list[0].pointer->x, 151);
  // 49 points are left after the second step, and forty more calls shrink that far below the half
  // point at which the pointer counts as still.
  for (int i = 0; i < 40; ++i) p = canvas::track_people(s.app, h, s.file());
  EXPECT_FALSE(p.moving) << "within half a point";
  // Ann leaves and comes back: she starts at her position, unsmoothed.
  h.workspace.presence[0].cursor.reset();
  // This call has to run while the cursor is empty, since it is what drops the stored position
  // under "ann/c1". Without it the pointer would glide from near 200 to 10 instead of starting
  // there.
  canvas::track_people(s.app, h, s.file());
  EXPECT_EQ(s.app.remote_cursors.count("ann/c1"), 0u);
  h.workspace.presence[0].cursor = model::Cursor{10, 10};
  p = canvas::track_people(s.app, h, s.file());
  EXPECT_EQ(p.list[0].pointer->x, 10);
}

model::Presence agent(std::string key, std::string file, std::vector<std::string> nodes) {
  model::Presence p;
  p.user_id = "agent:" + key;
  p.name = "Agent " + key;
  p.file_id = std::move(file);
  p.is_agent = true;
  p.working_on = std::move(nodes);
  return p;
}

TEST(Overlays, FollowPill) {
  scene::Scene s;
  s.add(node("a1", NodeKind::Artboard, {}, 0, 0, 100, 100));
  s.add(node("b1", NodeKind::Artboard, {}, 0, 0, 100, 100), s.page_b);
  s.add(node("b2", NodeKind::Artboard, {}, 200, 0, 100, 100), s.page_b);
  hub::Hub& h = s.build();
  const std::string f = s.file().id;
  struct Case {
    const char* name;
    std::vector<model::Presence> agents;
    std::optional<std::string> page;
    std::string activity;
  };
  // The pill counts only the artboards on one page, preferring the page shown if the agent has
  // work there. In the third case b1 comes first in the list, yet a1 on page A is the one counted.
  // The "+1 more" of the last case is the second agent, not another artboard.
  const std::vector<Case> cases = {
      {"one artboard on the page shown", {agent("x", f, {"a1"})}, s.page_a, "is editing 1 artboard on “A”"},
      {"all on another page", {agent("x", f, {"b1", "b2"})}, s.page_a, "is editing 2 artboards on “B”"},
      {"the page shown among its pages", {agent("x", f, {"b1", "a1"})}, s.page_a, "is editing 1 artboard on “A”"},
      {"two agents", {agent("x", f, {"b1", "a1"}), agent("y", f, {"b2"})}, s.page_b, "is editing 1 artboard on “B” (+1 more)"},
  };
  for (const Case& c : cases) {
    h.workspace.presence = c.agents;
    s.app.page = c.page;
    // The state is worked out from the hub's presence, so it must be taken again after each case
    // replaces the agents.
    const ai::State st = ai::state(h, s.file());
    const auto pill = canvas::follow_pill(s.app, s.file(), st);
    ASSERT_TRUE(pill.has_value()) << c.name;
    EXPECT_EQ(pill->name, "Agent x") << c.name;
    EXPECT_EQ(pill->agent, "agent:x") << c.name;
    EXPECT_EQ(pill->activity, c.activity) << c.name;
  }
  // An agent whose only node isn't in the file has no page to lead to, so there is no pill.
  h.workspace.presence = {agent("x", f, {"deleted"})};
  EXPECT_FALSE(canvas::follow_pill(s.app, s.file(), ai::state(h, s.file())).has_value());

  // 40 high, 28 above the bottom, centred; 360 wide at least, the canvas less 40 at most.
  EXPECT_EQ(canvas::pill_rect(app::Rect{100, 0, 1100, 800}, 50, 100), (app::Rect{420, 732, 780, 772}));
  EXPECT_EQ(canvas::pill_rect(app::Rect{100, 0, 1100, 800}, 200, 400), (app::Rect{261.5f, 732, 938.5f, 772}));
  EXPECT_EQ(canvas::pill_rect(app::Rect{0, 0, 380, 800}, 50, 100), (app::Rect{20, 732, 360, 772}));
}

// googletest builds a new fixture for each test, so each starts with its own headless context and
// fake platform.
class Drawn : public ::testing::Test {
 protected:
  headless::Context ui;
  app::Rect area{0, 0, 1000, 800};
};

TEST_F(Drawn, HandlesOnlyForOneSelectedNodeOnThePageShown) {
  scene::Scene s;
  s.app.zoom = 1;
  s.app.pan = {0, 0};
  s.add(node("n1", NodeKind::Artboard, {}, 10, 10, 100, 100));
  s.add(node("n2", NodeKind::Artboard, {}, 200, 10, 100, 100));
  s.add(node("far", NodeKind::Artboard, {}, 0, 0, 100, 100), s.page_b);
  hub::Hub& h = s.build();
  struct Case {
    std::vector<std::string> selection;
    size_t handles;
  };
  // An id that matches no node doesn't count, so n1 with "missing" still gets its four handles,
  // while two real nodes get none.
  const std::vector<Case> cases = {
      {{"n1"}, 4}, {{"n1", "n2"}, 0}, {{"far"}, 0}, {{"n1", "missing"}, 4}, {{}, 0},
  };
  for (const Case& c : cases) {
    h.selection = c.selection;
    canvas::Hits hits;
    scene::Frame f(ui);
    const auto list = canvas::draw_overlays(s.app, h, s.file(), ai::State{}, area, f.dl(), hits);
    EXPECT_EQ(list.size(), c.handles) << testing::PrintToString(c.selection);
    if (c.handles) {
      // With zoom 1 and no pan, the board's corner (10, 10) is also its screen point, and the
      // handle reaches 7 points to each side.
      EXPECT_EQ(list[0].second, (app::Rect{3, 3, 17, 17}));
    }
  }
}

TEST_F(Drawn, RepaintsWhilePeopleMove) {
  scene::Scene s;
  s.add(node("n1", NodeKind::Artboard, {}, 10, 10, 100, 100));
  hub::Hub& h = s.build();
  s.app.platform = &ui.fake;
  h.workspace.presence = {person("ann", "c1", s.file().id, model::Cursor{100, 200})};
  auto frame = [&] {
    // The request is cleared first, so the value checked afterwards comes from this frame alone
    // and an empty one means that no repaint was asked for.
    ui.fake.repaint.reset();
    canvas::Hits hits;
    scene::Frame f(ui);
    canvas::draw_overlays(s.app, h, s.file(), ai::State{}, area, f.dl(), hits);
  };
  frame();
  // A pointer at rest still asks for a repaint every 60 ms, so that a new position is noticed;
  // once it glides, the next frame is wanted at once.
  EXPECT_EQ(ui.fake.repaint, std::chrono::milliseconds(60));
  h.workspace.presence[0].cursor = model::Cursor{300, 200};
  frame();
  EXPECT_EQ(ui.fake.repaint, std::chrono::milliseconds(0));
  h.workspace.presence.clear();
  frame();
  EXPECT_FALSE(ui.fake.repaint.has_value());
}

TEST_F(Drawn, ZoomBadgeClickFitsThePage) {
  scene::Scene s;
  s.add(node("n1", NodeKind::Artboard, {}, 10, 10, 100, 100));
  hub::Hub& h = s.build();
  s.app.platform = &ui.fake;
  s.app.zoom = 3;
  const app::Rect canvas_area{304, 44, 1160, 900};
  ImGuiIO& io = ImGui::GetIO();
  // Press and release over the badge, one frame each; the next frame fits.
  const ImVec2 badge(1160 - 40, 900 - 20);
  // ImGui finds a click by comparing the button between frames, so the pointer rests on the badge
  // in step 0, presses in step 1 and releases in step 2. Step 3 gives the canvas a frame in which
  // to carry out the fit.
  for (int step = 0; step < 4; ++step) {
    io.MousePos = badge;
    io.MouseDown[0] = step == 1;
    ImGui::NewFrame();
    s.app.canvas(h, canvas_area);
    ImGui::Render();
    if (step == 0) {
      EXPECT_FALSE(s.app.fit_pending);
    }
  }
  EXPECT_FLOAT_EQ(s.app.zoom, 1.0f) << "fitted: a 100-unit board is shown at 100 %";
  EXPECT_EQ(s.app.hover_node, std::nullopt);
}

}  // namespace

namespace {

// Frames of the canvas alone (no other window in front of it).
void canvas_frame(app::App& a, hub::Hub& h, const app::Rect& area) {
  // NewFrame takes in the mouse and key state, so a test must set ImGuiIO before calling this.
  ImGui::NewFrame();
  a.canvas(h, area);
  ImGui::Render();
}

TEST_F(Drawn, WheelInputAgentsAndThePill) {
  scene::Scene s;
  s.add(node("a1", NodeKind::Artboard, {}, 0, 0, 100, 100));
  s.add(node("b1", NodeKind::Artboard, {}, 300, 400, 200, 100), s.page_b);
  hub::Hub& h = s.build();
  s.app.platform = &ui.fake;
  s.app.zoom = 1;
  const app::Rect canvas_area{304, 44, 1160, 900};
  ImGuiIO& io = ImGui::GetIO();
  // Pan counts from the canvas corner: 504 − 304 = 200 across, less a starting pan of 40, is page
  // x 160.
  io.MousePos = ImVec2(504, 244);  // page (160, 140)

  // Ctrl+wheel zooms about the pointer.
  canvas_frame(s.app, h, canvas_area);
  io.KeyCtrl = true;
  io.MouseWheel = 1;
  canvas_frame(s.app, h, canvas_area);
  io.KeyCtrl = false;
  io.MouseWheel = 0;
  EXPECT_FLOAT_EQ(s.app.zoom, 1.1f);
  // The page point under the pointer must stay put while the zoom grows by a tenth, so the pan has
  // to change along with it.
  EXPECT_NEAR(h.cursor->first, 160, 1e-3);
  EXPECT_NEAR(h.cursor->second, 140, 1e-3);
  // The wheel alone scrolls.
  const auto pan = s.app.pan;
  io.MouseWheel = -1;
  canvas_frame(s.app, h, canvas_area);
  io.MouseWheel = 0;
  EXPECT_EQ(s.app.pan.first, pan.first);
  // One wheel notch scrolls by 30 screen points, and the sideways pan stays as it was.
  EXPECT_EQ(s.app.pan.second, pan.second - 30);
  EXPECT_EQ(ui.fake.repaint, std::nullopt) << "nothing moves on its own";

  // An agent at work on page B: repaints every 50 ms, marks its artboard, and a click on
  // the pill follows it to its page.
  model::Presence p;
  p.user_id = "agent:k";
  p.name = "Claude";
  p.file_id = s.file().id;
  p.is_agent = true;
  p.working_on = {"b1"};
  h.workspace.presence.push_back(p);
  canvas_frame(s.app, h, canvas_area);
  EXPECT_EQ(ui.fake.repaint, std::chrono::milliseconds(50));
  EXPECT_EQ(s.app.agent_artboards, (std::map<std::string, std::string>{{"b1", "Claude"}}));
  // The pill is 40 high and ends 28 above the bottom, so its middle is 48 above it.
  io.MousePos = ImVec2((304 + 1160) / 2.0f, 900 - 48);  // the pill's middle
  for (int step = 0; step < 3; ++step) {
    io.MouseDown[0] = step == 1;
    canvas_frame(s.app, h, canvas_area);
  }
  EXPECT_EQ(s.app.follow, "agent:k");
  // The click only has to set whom to follow; the page and the view are checked after one more
  // frame.
  canvas_frame(s.app, h, canvas_area);
  EXPECT_EQ(s.app.page, s.page_b);
  EXPECT_EQ(h.open_page, s.page_b);
  EXPECT_FLOAT_EQ(s.app.zoom, 1.0f);
  // The canvas is 1160 − 304 = 856 wide and the board 200, which leaves 328 on each side. The
  // board starts at page x 300, so the pan is 28.
  EXPECT_FLOAT_EQ(s.app.pan.first, (856 - 200) / 2.0f - 300);
}

}  // namespace

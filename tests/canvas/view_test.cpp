/*
 * Checks how the canvas maps between page and screen units, and what changes that mapping: fitting
 * a page, zooming or scrolling at the pointer, and following an agent. The zoom and pan held in
 * the app state are shared by these paths, so the tests set them, run one canvas call and compare
 * the result. Rectangles are written as left, top, right, bottom. The last test runs a whole
 * canvas frame and reads the cursor it leaves in the hub.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "canvas/scene.h"
#include "canvas/view.h"

namespace {

using model::NodeKind;
using scene::node;

// With zoom 1 and pan (40, 60), a page unit takes half a screen point: page x 100 lands at 304 +
// 40 + 100 × 0.5 = 394, and y 10 at 44 + 60 + 5 = 109. The inverse has to return exactly the page
// point that went in.
TEST(View, DefaultTransformDrawsTheOriginAtHalfSize) {
  app::App a;
  const ImVec2 s = canvas::to_screen(a, ImVec2(304, 44), 0, 0);
  EXPECT_EQ(s.x, 344.0f);
  EXPECT_EQ(s.y, 104.0f);
  const ImVec2 t = canvas::to_screen(a, ImVec2(304, 44), 100, 10);
  EXPECT_EQ(t.x, 394.0f);
  EXPECT_EQ(t.y, 109.0f);
  const ImVec2 back = canvas::to_page(a, ImVec2(304, 44), t);
  EXPECT_EQ(back.x, 100.0f);
  EXPECT_EQ(back.y, 10.0f);
}

TEST(View, Fit) {
  struct Case {
    const char* name;
    std::vector<model::Node> roots;
    float w, h;
    float zoom;
    std::pair<float, float> pan;
  };
  // The smaller ratio wins: for 1440 × 900 on 1200 × 800 the width would allow 1080 / 1440 = 0.75,
  // the height only 660 / 900, about 0.733.
  const float z = 660.0f / 900.0f;
  const std::vector<Case> cases = {
      {"1440 × 900 on 1200 × 800",
       {node("a", NodeKind::Artboard, {}, 0, 0, 1440, 900)},
       1200, 800, z, {600.0f - z * 720.0f, 400.0f - z * 450.0f + 10.0f}},
      {"two roots: the box around both",
       {node("a", NodeKind::Artboard, {}, -100, 0, 100, 100), node("b", NodeKind::Frame, {}, 200, 300, 100, 100)},
       1120, 1000, 1.0f, {560.0f - 100.0f, 500.0f - 200.0f + 10.0f}},
      {"never beyond 100 %", {node("a", NodeKind::Artboard, {}, 10, 20, 40, 30)}, 1200, 800, 1.0f, {600.0f - 30.0f, 400.0f - 35.0f + 10.0f}},
      {"never below 5 %", {node("a", NodeKind::Artboard, {}, 0, 0, 1e6f, 1e6f)}, 1200, 800, 0.05f,
       {600.0f - 0.05f * 5e5f, 400.0f - 0.05f * 5e5f + 10.0f}},
      {"empty page", {}, 1200, 800, 1.0f, {60.0f, 60.0f}},
      {"zero width", {node("a", NodeKind::Artboard, {}, 0, 0, 0, 100)}, 1200, 800, 1.0f, {60.0f, 60.0f}},
  };
  for (const Case& c : cases) {
    scene::Scene s;
    for (const model::Node& n : c.roots) s.add(n);
    // A root on the other page takes no part.
    s.add(node("far", NodeKind::Artboard, {}, 5000, 5000, 10, 10), s.page_b);
    // Raised by hand so that the last check shows fit lowers it, even when the page gives it
    // nothing to fit.
    s.app.fit_pending = true;
    canvas::fit(s.app, s.file(), c.w, c.h);
    EXPECT_FLOAT_EQ(s.app.zoom, c.zoom) << c.name;
    EXPECT_FLOAT_EQ(s.app.pan.first, c.pan.first) << c.name;
    EXPECT_FLOAT_EQ(s.app.pan.second, c.pan.second) << c.name;
    EXPECT_FALSE(s.app.fit_pending) << c.name;
  }
}

// NaN is dropped per edge, not per node. The first node has no usable left or right but still
// gives top 0 and bottom 100; the second gives left 50 and right 60, while its NaN height leaves
// the bottom alone.
TEST(View, BoundsSkipNaN) {
  model::Node a = node("a", NodeKind::Artboard, {}, NAN, 0, 100, 100);
  model::Node b = node("b", NodeKind::Artboard, {}, 50, 10, 10, NAN);
  const auto box = canvas::bounds({&a, &b});
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(*box, (app::Rect{50, 0, 60, 100}));
  EXPECT_FALSE(canvas::bounds({}).has_value());
}

TEST(View, ZoomAndScroll) {
  struct Case {
    const char* name;
    float zoom, factor;
    ImVec2 scroll;
    float want_zoom;
    // The held point is checked instead of the pan itself. Zooming from 1 to 2 at (300, 200) keeps
    // page point (520, 280) there, which takes a pan of (-220, -80).
    std::pair<float, float> want_pan;  // NaN: the page point under the pointer stays
  };
  const std::vector<Case> cases = {
      {"zoom in", 1.0f, 2.0f, {0, 0}, 2.0f, {NAN, NAN}},
      {"stops at 8", 4.0f, 3.0f, {0, 0}, 8.0f, {NAN, NAN}},
      {"stops at 0.05", 0.1f, 0.25f, {0, 0}, 0.05f, {NAN, NAN}},
      {"factor 1 scrolls", 1.0f, 1.0f, {5, -7}, 1.0f, {45.0f, 53.0f}},
      {"both: only zooms", 1.0f, 0.5f, {5, -7}, 0.5f, {NAN, NAN}},
      {"nothing", 1.0f, 1.0f, {0, 0}, 1.0f, {40.0f, 60.0f}},
  };
  for (const Case& c : cases) {
    app::App a;
    a.zoom = c.zoom;
    a.follow = "agent:x";
    const ImVec2 q(300, 200);
    const ImVec2 before = canvas::to_page(a, ImVec2(0, 0), q);
    canvas::zoom_or_scroll(a, c.factor, c.scroll, q);
    EXPECT_FLOAT_EQ(a.zoom, c.want_zoom) << c.name;
    // NaN compares unequal even to itself, so the marker needs isnan.
    if (std::isnan(c.want_pan.first)) {
      const ImVec2 after = canvas::to_page(a, ImVec2(0, 0), q);
      EXPECT_NEAR(after.x, before.x, 1e-3) << c.name;
      EXPECT_NEAR(after.y, before.y, 1e-3) << c.name;
    } else {
      EXPECT_EQ(a.pan, c.want_pan) << c.name;
    }
    // Moving the view by hand ends following; a call with factor 1 and no scroll must leave it on.
    const bool moved = c.factor != 1.0f || c.scroll.x != 0.0f || c.scroll.y != 0.0f;
    EXPECT_EQ(a.follow.has_value(), !moved) << c.name;
  }
}

// The user id built here, "agent:" plus the key, is the value the app's follow field has to hold.
model::Presence agent(std::string key, std::string file, std::vector<std::string> nodes) {
  model::Presence p;
  p.user_id = "agent:" + key;
  p.name = "Agent " + key;
  p.file_id = std::move(file);
  p.is_agent = true;
  p.working_on = std::move(nodes);
  return p;
}

TEST(View, FollowAnAgent) {
  scene::Scene s;
  s.add(node("here", NodeKind::Artboard, {}, 0, 0, 100, 100));
  s.add(node("b1", NodeKind::Artboard, {}, 100, 200, 400, 300), s.page_b);
  s.add(node("b2", NodeKind::Artboard, {}, 600, 200, 200, 100), s.page_b);
  s.add(node("b1-child", NodeKind::Rect, "b1", 10, 10, 10, 10));
  hub::Hub& h = s.build();
  h.workspace.presence.push_back(agent("k", s.file().id, {"b1-child", "b2"}));
  h.selection = {"here"};
  s.app.follow = "agent:k";

  // The agent state is derived afresh on each step, because the test edits the presence list in
  // between.
  auto step = [&] {
    const ai::State st = ai::state(h, s.file());
    canvas::follow(s.app, h, s.file(), st, 1000, 800);
  };
  step();
  // The artboards span (100, 200) to (800, 500): 700 × 300.
  const float z = std::min(880.0f / 700.0f, 640.0f / 300.0f);
  // Both ratios exceed 1 (about 1.26 and 2.13), so the zoom is capped at 1 and both pans come to
  // 50. The listed child counts as its whole artboard b1; its own 10 × 10 box would give another
  // span.
  EXPECT_FLOAT_EQ(s.app.zoom, std::min(z, 1.0f));
  EXPECT_FLOAT_EQ(s.app.pan.first, (1000.0f - 700.0f) / 2.0f - 100.0f);
  EXPECT_FLOAT_EQ(s.app.pan.second, (800.0f - 300.0f) / 2.0f - 200.0f);
  EXPECT_EQ(s.app.page, s.page_b);
  EXPECT_EQ(h.open_page, s.page_b);
  // The jump changes page, so the selection made on the old page is dropped.
  EXPECT_TRUE(h.selection.empty());

  // The same node list: the user may look elsewhere without being pulled back.
  s.app.page = s.page_a;
  // Page, selection and pan are all set away from what a jump leaves, so a repeated jump would
  // show in each of them.
  h.selection = {"here"};
  s.app.pan = {1, 2};
  step();
  EXPECT_EQ(s.app.page, s.page_a);
  EXPECT_EQ(h.selection, std::vector<std::string>{"here"});
  EXPECT_EQ(s.app.pan, (std::pair<float, float>{1, 2}));

  // A new list jumps again.
  h.workspace.presence.back().working_on = {"b2"};
  step();
  EXPECT_EQ(s.app.page, s.page_b);
  EXPECT_FLOAT_EQ(s.app.zoom, 1.0f);
  EXPECT_FLOAT_EQ(s.app.pan.first, (1000.0f - 200.0f) / 2.0f - 600.0f);

  // The agent stops: following ends.
  h.workspace.presence.clear();
  step();
  EXPECT_FALSE(s.app.follow.has_value());
}

TEST(View, CanvasFrameSetsTheCursorInPageUnits) {
  headless::Context ui;
  scene::Scene s;
  s.add(node("a", NodeKind::Artboard, {}, 0, 0, 100, 100));
  hub::Hub& h = s.build();
  // The canvas of the editor spans x 304…1160 and y 44…900 of the 1440 × 900 window.
  const app::Rect area{304, 44, 1160, 900};
  struct Case {
    const char* name;
    ImVec2 mouse;
    std::optional<model::Cursor> want;
  };
  const std::vector<Case> cases = {
      {"top-left edge", {304, 44}, model::Cursor{-80, -120}},
      {"inside", {364, 134}, model::Cursor{40, 60}},
      {"bottom-right edge", {1160, 900}, model::Cursor{(856.0f - 40.0f) * 2.0f, (856.0f - 60.0f) * 2.0f}},
      {"left of it", {303, 100}, std::nullopt},
  };
  // The cases share one hub, and their order matters: the last one, outside the area, must clear
  // the cursor the earlier ones set. Both edges count as inside. For the second case, (364 - 304 -
  // 40) × 2 = 40 and (134 - 44 - 60) × 2 = 60.
  for (const Case& c : cases) {
    // Set before the frame opens, since ImGui takes in the mouse position when a frame starts.
    ImGui::GetIO().MousePos = c.mouse;
    scene::Frame f(ui);
    s.app.canvas(h, area);
    // Has to stop the test on a mismatch, as the lines below dereference the cursor.
    ASSERT_EQ(h.cursor.has_value(), c.want.has_value()) << c.name;
    if (c.want) {
      EXPECT_FLOAT_EQ(h.cursor->first, c.want->first) << c.name;
      EXPECT_FLOAT_EQ(h.cursor->second, c.want->second) << c.name;
    }
  }
}

}  // namespace

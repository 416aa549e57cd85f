// The shared widgets: relative times, icons by name and the avatars of a file's people.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ai/ai.h"
#include "app/app.h"
#include "app/headless.h"
#include "app/widgets.h"
#include "app/world.h"
#include "util/clock.h"

namespace {

TEST(Ago, RelativeTimes) {
  // 2026-03-07 12:00:00 UTC
  const int64_t now = 1772884800;
  util::ScopedClock clock(now);
  struct Case {
    int64_t seconds_ago;
    const char* text;
  };
  const Case cases[] = {
      {-5, "just now"},        {0, "just now"},         {59, "just now"},         {60, "1 min ago"},
      {3599, "59 min ago"},    {3600, "1h ago"},        {86399, "23h ago"},       {86400, "yesterday"},
      {172799, "yesterday"},   {172800, "2 days ago"},  {604799, "6 days ago"},   {604800, "Feb 28"},
      {86400 * 40, "Jan 26"},
  };
  for (const Case& c : cases) EXPECT_EQ(app::ago(now - c.seconds_ago), c.text) << c.seconds_ago;
  EXPECT_EQ(app::ago(INT64_MAX), "just now");
  EXPECT_EQ(app::ago(0), "Jan 1");
}

class Painting : public ::testing::Test {
 protected:
  headless::Context ui;
  ImDrawList dl{ImGui::GetDrawListSharedData()};
  // The draw list's shared data is set up by the first frame.
  void SetUp() override {
    ImGui::NewFrame();
    reset();
  }
  void TearDown() override { ImGui::EndFrame(); }
  void reset() {
    dl._ResetForNewFrame();
    dl.PushClipRectFullScreen();
    dl.PushTextureID(ImGui::GetIO().Fonts->TexID);
  }
};

TEST_F(Painting, EveryNamedIconDrawsInsideItsRectangleAndOtherNamesDrawNothing) {
  const char* names[] = {"select", "rect",  "free",  "ellipse", "text",   "frame",   "grid#",  "artboard", "image",
                         "pen",    "comment", "hand", "move",   "lock",   "file",    "page",   "folder",   "archive",
                         "dash",   "grid",  "list",  "row",     "col",    "chev",    "down",   "home",     "star",
                         "moon",   "sun",   "system", "desktop", "phone", "clock",   "search", "people",   "palette",
                         "components", "sideL", "sideR", "ai"};
  const app::Rect r{100.0f, 100.0f, 140.0f, 130.0f};  // s = 0.32 × 30 = 9.6
  for (const char* name : names) {
    reset();
    EXPECT_TRUE(app::has_icon(name)) << name;
    app::paint_icon(&dl, r, name, IM_COL32_WHITE);
    EXPECT_GT(dl.VtxBuffer.Size, 0) << name;
    for (const ImDrawVert& v : dl.VtxBuffer) {
      EXPECT_GE(v.pos.x, 120.0f - 14.0f) << name;
      EXPECT_LE(v.pos.x, 120.0f + 14.0f) << name;
      EXPECT_GE(v.pos.y, 115.0f - 15.0f) << name;
      EXPECT_LE(v.pos.y, 115.0f + 15.0f) << name;
    }
  }
  for (const char* name : {"", "Select", "nope", "grid #"}) {
    reset();
    EXPECT_FALSE(app::has_icon(name)) << name;
    app::paint_icon(&dl, r, name, IM_COL32_WHITE);
    EXPECT_EQ(dl.VtxBuffer.Size, 0) << name;
  }
}

// The pixels of an icon's mask at or above `least` coverage, in groups of 8-connected pixels.
std::vector<int> groups(const app::IconMask& m, uint8_t least) {
  std::vector<int> label(m.alpha.size(), -1), sizes;
  for (int y = 0; y < m.side; ++y)
    for (int x = 0; x < m.side; ++x) {
      if (m.at(x, y) < least || label[y * m.side + x] >= 0) continue;
      const int id = static_cast<int>(sizes.size());
      sizes.push_back(0);
      std::vector<std::pair<int, int>> todo{{x, y}};
      label[y * m.side + x] = id;
      while (!todo.empty()) {
        const auto [cx, cy] = todo.back();
        todo.pop_back();
        ++sizes[id];
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = cx + dx, ny = cy + dy;
            if (m.at(nx, ny) < least || label[ny * m.side + nx] >= 0) continue;
            label[ny * m.side + nx] = id;
            todo.push_back({nx, ny});
          }
      }
    }
  return sizes;
}

// The columns and rows that hold a pixel at or above `least` coverage.
std::pair<int, int> extent(const app::IconMask& m, uint8_t least) {
  int x0 = m.side, x1 = -1, y0 = m.side, y1 = -1;
  for (int y = 0; y < m.side; ++y)
    for (int x = 0; x < m.side; ++x)
      if (m.at(x, y) >= least) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  return {x1 - x0 + 1, y1 - y0 + 1};
}

// At the sizes the top bar uses them at a scale of 1: the chevron is a visible V, not a
// smudge of three pixels, and the moon is one crescent without stray pixels around it.
TEST(IconMasks, SmallIconsAreWholeShapesAtScaleOne) {
  const app::IconMask chev = app::icon_mask("chev", 10);
  ASSERT_EQ(chev.side, 10 + 2 * app::IconMask::kMargin);
  const auto [cw, ch] = extent(chev, 128);
  EXPECT_GE(cw, 6) << "chevron width at half coverage";
  EXPECT_GE(ch, 3) << "chevron height at half coverage";
  EXPECT_EQ(groups(chev, 1).size(), 1u);
  EXPECT_EQ(groups(chev, 128).size(), 1u);

  for (int size : {13, 14, 26}) {
    const app::IconMask moon = app::icon_mask("moon", size);
    EXPECT_EQ(groups(moon, 1).size(), 1u) << size;
    EXPECT_EQ(groups(moon, 128).size(), 1u) << size;
    // A crescent: its inner side is cut away, so the middle of the disc stays empty.
    const int mid = moon.side / 2;
    EXPECT_LT(moon.at(mid + size / 6, mid - size / 6), 64) << size;
    const auto [mw, mh] = extent(moon, 128);
    EXPECT_GE(mw, size * 6 / 10) << size;
    EXPECT_GE(mh, size * 6 / 10) << size;
  }
  EXPECT_TRUE(app::icon_mask("nope", 10).alpha.empty());
  EXPECT_TRUE(app::icon_mask("text", 10).alpha.empty());
}

// Chevrons at the sizes and scales they are shown at: a staircase of whole pixels (every one
// full or empty), each row one pixel in from the row above on both sides, the arms mirrored
// and as wide per row as a 45° stroke of the icons' width (2 pixels at 1, 4 at 2). The
// moon at 1 and 2 and every other icon have no pixel an edge only grazes, and each weak
// pixel of the moon leans on one at least half covered.
TEST(IconMasks, ChevronsAreWholePixelsAndNoIconHasFaintSpecks) {
  struct Case {
    int size;
    float scale;
    int run;
  };
  for (const Case& c : {Case{9, 1.0f, 2}, Case{10, 1.0f, 2}, Case{20, 2.0f, 4}, Case{18, 2.0f, 4}}) {
    const app::IconMask m = app::icon_mask("chev", c.size, c.scale);
    std::vector<std::pair<int, int>> rows;  // first and last inked column of each inked row
    for (int y = 0; y < m.side; ++y) {
      int first = -1, last = -1;
      for (int x = 0; x < m.side; ++x) {
        ASSERT_TRUE(m.at(x, y) == 0 || m.at(x, y) == 255) << c.size << " at " << x << "," << y;
        if (m.at(x, y) == 0) continue;
        if (first < 0) first = x;
        last = x;
      }
      if (first < 0) continue;
      if (!rows.empty()) {
        EXPECT_EQ(first, rows.back().first + 1) << c.size << " row " << y;
        EXPECT_EQ(last, rows.back().second - 1) << c.size << " row " << y;
      }
      for (int x = first; x <= last; ++x) EXPECT_EQ(m.at(x, y), m.at(first + last - x, y)) << c.size;
      int run = 0;
      while (m.at(first + run, y) == 255) ++run;
      if (last - first + 1 > 2 * run) {
        EXPECT_EQ(run, c.run) << c.size << " row " << y;
      }
      rows.push_back({first, last});
    }
    ASSERT_GE(rows.size(), 3u) << c.size;
    EXPECT_GE(rows.front().second - rows.front().first + 1, c.size * 6 / 10) << c.size;
  }
  for (const auto& [name, size, scale] : {std::tuple{"moon", 13, 1.0f}, {"moon", 26, 2.0f}, {"sun", 13, 1.0f},
                                          {"sun", 26, 2.0f}, {"sideR", 24, 1.0f}, {"search", 13, 1.0f}}) {
    const app::IconMask m = app::icon_mask(name, size, scale);
    ASSERT_FALSE(m.alpha.empty()) << name;
    for (int y = 0; y < m.side; ++y)
      for (int x = 0; x < m.side; ++x) {
        const uint8_t a = m.at(x, y);
        EXPECT_TRUE(a == 0 || a >= app::IconMask::kFaint) << name << " " << size << " at " << x << "," << y;
        if (std::string_view(name) == "moon" && a > 0 && a < 128) {
          EXPECT_TRUE(m.at(x - 1, y) >= 128 || m.at(x + 1, y) >= 128 || m.at(x, y - 1) >= 128 || m.at(x, y + 1) >= 128)
              << size << " at " << x << "," << y;
        }
      }
  }
}

// Painted icons lie on whole pixels: every corner of what is drawn is a whole number at a
// scale of 1, wherever the rectangle it is given starts.
TEST_F(Painting, IconsLandOnWholePixels) {
  for (float x : {100.0f, 100.25f, 100.5f, 100.7f})
    for (const char* name : {"chev", "moon", "sun", "sideR"}) {
      reset();
      app::paint_icon(&dl, app::Rect{x, 50.5f, x + 13.0f, 63.5f}, name, IM_COL32_WHITE);
      ASSERT_GT(dl.VtxBuffer.Size, 0) << name;
      for (const ImDrawVert& v : dl.VtxBuffer) {
        EXPECT_EQ(v.pos.x, std::round(v.pos.x)) << name << " at " << x;
        EXPECT_EQ(v.pos.y, std::round(v.pos.y)) << name << " at " << x;
      }
    }
}

model::Editor person(std::string id, int64_t at) { return {std::move(id), "", at}; }
model::Editor by_agent(std::string id, int64_t at) { return {std::move(id), "Claude", at}; }

TEST(Avatars, WhoIsShown) {
  struct Case {
    const char* name;
    std::vector<model::Editor> editors;
    std::string creator;
    bool busy;
    std::vector<std::string> people;
  };
  const std::vector<Case> cases = {
      {"people in list order, each once", {person("u2", 9), person("u1", 8), person("u2", 7)}, "u1", false, {"u2", "u1"}},
      {"edited only by agents: the creator", {by_agent("u2", 9), by_agent("u1", 8)}, "u3", false, {"u3"}},
      {"no editors and an unknown creator", {}, "u9", false, {}},
      {"unknown people are left out", {person("u9", 9), person("u1", 8)}, "u2", false, {"u1"}},
      {"at most three", {person("u1", 9), person("u2", 8), person("u3", 7), person("u4", 6)}, "u1", false,
       {"u1", "u2", "u3"}},
      {"two when an agent is busy", {person("u1", 9), person("u2", 8), person("u3", 7), person("u4", 6)}, "u1", true,
       {"u1", "u2"}},
  };
  model::Workspace ws = world::workspace();
  ws.users.push_back({"u4", "Dee", "dee@example.com", "#000000", ""});
  for (const Case& c : cases) {
    model::File f = world::file("fx", "p1", "X");
    f.editors = c.editors;
    f.created_by = c.creator;
    EXPECT_EQ(app::App::avatar_people(ws, f, c.busy), c.people) << c.name;
  }
}

TEST_F(Painting, AvatarsWidthAndTheAgentMark) {
  model::Workspace ws = world::workspace();
  ws.users.push_back({"u4", "Dee", "dee@example.com", "#000000", ""});
  model::File& f1 = ws.files.front();
  f1.editors = {person("u1", 9), person("u2", 8), person("u3", 7), person("u4", 6)};
  struct Case {
    const char* name;
    bool busy;
    float width;
  };
  for (const Case& c : {Case{"three people", false, 3 * 24.0f - 4.0f}, Case{"two people and the mark", true, 3 * 24.0f - 4.0f}}) {
    model::Workspace copy = ws;
    if (c.busy) copy.presence.push_back(world::agent("a", "Claude", "f1", {"gone"}));
    const hub::Hub h = world::hub_of(std::move(copy));
    reset();
    app::App a;
    EXPECT_FLOAT_EQ(a.avatars(&dl, h, *h.workspace.file("f1"), 300.0f, 50.0f), c.width) << c.name;
    for (const ImDrawVert& v : dl.VtxBuffer) {
      EXPECT_LE(v.pos.x, 301.0f) << c.name;  // the anti-aliased edge reaches a little further
      EXPECT_GE(v.pos.x, 300.0f - 3 * 24.0f - 1.0f) << c.name;
    }
  }
}

}  // namespace

// The shared widgets: relative times, icons by name and the avatars of a file's people.
#include <gtest/gtest.h>
#include <imgui.h>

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

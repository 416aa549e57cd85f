// The property widgets: their pure parts (label widths, segment geometry, the hex texts) and
// the widgets themselves in a headless window.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

#include "app/headless.h"
#include "panels/widgets.h"

namespace {

// The count goes by characters, not bytes: "Größe" has five characters in seven UTF-8 bytes and
// gives 35, not 49. "%" and "X" come to 7 and are raised to 10, while "radius" takes 10 instead of
// the 42 its letters would need.
TEST(LabelWidth, SevenPerCharacterAtLeastTenAndTheCornerIcon) {
  struct Case {
    const char* label;
    float width;
  };
  const Case cases[] = {{"Pad", 21.0f}, {"%", 10.0f}, {"X", 10.0f}, {"radius", 10.0f},
                        {"Width", 35.0f}, {"", 10.0f}, {"Größe", 35.0f}, {"Size", 28.0f}};
  for (const Case& c : cases) EXPECT_EQ(app::label_width(c.label), c.width) << c.label;
}

// Lines are filled as far as the width allows. The address has 62 characters, so it measures 372
// and fits in 1000. A width of 250 holds 41 characters: the 30 up to "review/" fit, and the last
// 32 move to a second line.
TEST(AddressLines, BreakOnlyAfterSlashes) {
  // Six units per character, as a monospace face measures.
  const auto mono = [](std::string_view s) { return 6.0f * static_cast<float>(s.size()); };
  const std::string url = "http://127.0.0.1:29980/review/f8be6fbe89c0992261e8465ab566c18f";
  using Lines = std::vector<std::string>;
  EXPECT_EQ(app::address_lines(url, 1000.0f, mono), Lines{url}) << "one line when it fits";
  EXPECT_EQ(app::address_lines(url, 250.0f, mono),
            (Lines{"http://127.0.0.1:29980/review/", "f8be6fbe89c0992261e8465ab566c18f"}));
  // Too narrow for the host: it keeps a line of its own, whole.
  EXPECT_EQ(app::address_lines(url, 60.0f, mono),
            (Lines{"http://", "127.0.0.1:29980/", "review/", "f8be6fbe89c0992261e8465ab566c18f"}));
  EXPECT_EQ(app::address_lines("", 100.0f, mono), Lines{""});
}

// Three segments share what two 3 pt margins and two 4 pt gaps leave: (252 - 6 - 8) / 3 = 79.33.
// The height loses only its margins, 32 - 6 = 26, and a single segment has no gap to give up, 252
// - 6 = 246.
TEST(SegmentRects, SplitTheWidthWithGapsAndMargins) {
  const app::Rect area{100.0f, 10.0f, 352.0f, 42.0f};  // 252 wide, 32 high
  const auto three = app::segment_rects(area, 3);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_NEAR(three[0].w(), 79.3333f, 1e-3);
  EXPECT_FLOAT_EQ(three[0].x0, 103.0f);
  EXPECT_NEAR(three[1].x0, 103.0f + 79.3333f + 4.0f, 1e-3);
  EXPECT_NEAR(three[2].x1, 349.0f, 1e-3) << "3 pt margin on the right too";
  EXPECT_FLOAT_EQ(three[0].y0, 13.0f);
  EXPECT_FLOAT_EQ(three[0].h(), 26.0f);
  const auto one = app::segment_rects(area, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FLOAT_EQ(one[0].w(), 246.0f);
  EXPECT_EQ(app::segment_rects(area, 0).size(), 1u) << "no options count as one";
}

// Outer spaces and leading hashes are dropped before the digits are judged, and a short form stays
// at three digits. Five or ten characters, a space inside, or a letter past F give no value.
TEST(HexCommit, WhatALeftFieldBecomes) {
  struct Case {
    const char* typed;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"#ABC", "#abc"},          {"ABC", "#abc"},           {"  #FF0000 ", "#ff0000"}, {"##FF0000", "#ff0000"},
      {"11223344", "#11223344"}, {"#80FF00AA", "#80ff00aa"}, {"12345", std::nullopt},  {"#12", std::nullopt},
      {"", std::nullopt},        {"#", std::nullopt},       {"#GGHHII", std::nullopt}, {"#11223344zz", std::nullopt},
      {"red", std::nullopt},     {"#ff 000", std::nullopt}, {"#1122334455", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(app::committed_hex(c.typed), c.value) << c.typed;
}

// Nothing is validated here: "red" is no colour and still comes back in capitals.
TEST(HexText, WithoutHashesInUpperCase) {
  EXPECT_EQ(app::hex_text("#3e63dd"), "3E63DD");
  EXPECT_EQ(app::hex_text("##ff000080"), "FF000080");
  EXPECT_EQ(app::hex_text("red"), "RED");
}

TEST(Picker, SixDigitsWhenOpaqueEightOtherwiseAlphaStraight) {
  const float opaque[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  EXPECT_EQ(app::picked_hex(opaque), "#ff8000");
  // Straight alpha: the colour channels stay what was picked, whatever the alpha.
  const float half[4] = {1.0f, 0.5f, 0.0f, 0.5f};
  EXPECT_EQ(app::picked_hex(half), "#ff800080");
  const float clear[4] = {0.2f, 0.4f, 0.6f, 0.0f};
  EXPECT_EQ(app::picked_hex(clear), "#33669900");
  const float wild[4] = {2.0f, -1.0f, NAN, 1.0f};
  EXPECT_EQ(app::picked_hex(wild), "#ff0000");
  float back[4];
  app::swatch_rgba("red", back);
  EXPECT_FLOAT_EQ(back[0], 160.0f / 255.0f) << "a text that is no colour shows grey";
  EXPECT_FLOAT_EQ(back[3], 1.0f);
  app::swatch_rgba("#ff800080", back);
  EXPECT_EQ(app::picked_hex(back), "#ff800080") << "shown and picked again, unchanged";
}

// The widgets in a window at the top-left corner of a headless screen.
class Widgets : public ::testing::Test {
 protected:
  headless::Context ui;

  // Runs one whole ImGui frame around `body`. The fonts are rebuilt before NewFrame because the
  // atlas must not change during a frame, and the position and size set here apply to the next
  // Begin only.
  template <class F>
  void frame(F&& body) {
    theme::rebuild_fonts();
    ImGui::GetIO().DisplaySize = ImVec2(800.0f, 600.0f);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(280.0f, 600.0f));
    ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
    ImGui::Render();
  }
  // Call this before frame(): NewFrame compares the button with its state in the previous frame to
  // find presses and releases.
  void mouse(float x, float y, bool down) {
    ImGui::GetIO().MousePos = ImVec2(x, y);
    ImGui::GetIO().MouseDown[0] = down;
  }
};

TEST_F(Widgets, SegmentedClicksChooseAnotherOptionOnly) {
  uint8_t value = 0;
  const std::vector<std::pair<uint8_t, std::string>> options{{0, "Start"}, {1, "Center"}, {2, "End"}};
  std::vector<bool> results;
  auto run = [&](float x, float y, bool down) {
    mouse(x, y, down);
    frame([&] { results.push_back(app::segmented(value, options, 28.0f)); });
  };
  // The window's padding puts the control at (8, 8), 264 wide: segments of 83.3 pt.
  run(0, 0, false);
  // The second segment runs from 98.33 to 181.67, since (264 - 6 - 8) / 3 = 83.33, so this x of
  // 138.33 is near its middle. Each click is a press frame and a release frame, and results.back()
  // is the answer of the release frame.
  const float middle = 8.0f + 3.0f + 83.33f + 4.0f + 40.0f;
  run(middle, 20.0f, false);
  run(middle, 20.0f, true);
  run(middle, 20.0f, false);
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(results.back());
  results.clear();
  run(middle, 20.0f, true);
  run(middle, 20.0f, false);
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(results.back()) << "the selected segment again";
  run(8.0f + 1.0f, 20.0f, true);
  run(8.0f + 1.0f, 20.0f, false);
  EXPECT_EQ(value, 1) << "the margin left of the first segment is no segment";
}

// All three values start outside their ranges, and no input arrives. Drawing them for three frames
// must neither report a change nor store the clamped number, or merely showing a file would edit
// it.
TEST_F(Widgets, NumberFieldShowsClampedButWritesOnlyWhatThePersonChanges) {
  float width = 0.5f, gap = 900.0f, size = 3.0f;
  bool any = false;
  for (int i = 0; i < 3; ++i)
    frame([&] {
      any |= app::num_field(120.0f, "W", width, 1.0f, 20000.0f, true);
      any |= app::num_field(120.0f, "Gap", gap, 0.0f, 400.0f, true);
      any |= app::num_field(120.0f, "Size", size, 6.0f, 400.0f, false);
    });
  EXPECT_FALSE(any);
  EXPECT_EQ(width, 0.5f);
  EXPECT_EQ(gap, 900.0f);
  EXPECT_EQ(size, 3.0f);
}

TEST_F(Widgets, PaintRowRemoveAndWidthField) {
  std::optional<std::string> stroke = "#4c8dff";
  float width = 2.0f;
  std::vector<std::string> seen;
  app::WidgetLog log;
  app::widget_log = &log;
  // The log is emptied before each frame, so it names only the widgets drawn in the latest one.
  // Without a point the mouse stays as it was.
  auto run = [&](std::optional<ImVec2> at, bool down) {
    if (at) mouse(at->x, at->y, down);
    log.clear();
    frame([&] { app::paint_row_width(stroke, width); });
  };
  run(std::nullopt, false);
  const auto remove = std::find_if(log.begin(), log.end(), [](const auto& e) { return e.first == "remove:stroke"; });
  ASSERT_NE(remove, log.end());
  // The centre is copied out now because the next run clears the log, after which `remove` no
  // longer points at an entry.
  const ImVec2 c((remove->second.x0 + remove->second.x1) / 2, (remove->second.y0 + remove->second.y1) / 2);
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const auto& e) { return e.first == "Width"; }));
  run(c, false);
  run(c, true);
  run(c, false);
  EXPECT_FALSE(stroke.has_value());
  EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const auto& e) { return e.first == "Width"; }))
      << "the width field goes in the frame of the click";
  EXPECT_EQ(width, 2.0f) << "removing the stroke keeps its width";
  app::widget_log = nullptr;
}

}  // namespace

#include "theme/theme.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>

#include "fonts.h"
#include "util/assets.h"

// fontconfig, which finds the machine's faces for characters the carried faces lack, keeps its
// configuration for the life of the process in a form the leak checker cannot follow.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

ImU32 style_color(ImGuiCol slot) { return ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[slot]); }

class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = ImGui::CreateContext(&atlas());
    theme::MODE = 1;
    theme::DARK = true;
  }
  void TearDown() override { ImGui::DestroyContext(ctx_); }
  static ImFontAtlas& atlas() {
    static ImFontAtlas* a = [] {
      auto* at = new ImFontAtlas();
      ImGuiContext* c = ImGui::CreateContext(at);
      theme::install_fonts(*at, 1.0f);
      ImGui::DestroyContext(c);
      return at;
    }();
    return *a;
  }
  ImGuiContext* ctx_ = nullptr;
};

TEST_F(ThemeTest, WantedAppearance) {
  struct Case {
    uint8_t mode;
    std::optional<bool> system;
    bool dark;
  };
  const Case cases[] = {
      {0, true, false},   {0, std::nullopt, false}, {1, false, true},  {1, std::nullopt, true},
      {2, false, false},  {2, true, true},          {2, std::nullopt, true},  // nothing reported: dark
      {7, false, true},                                                     // unknown modes count as dark
  };
  for (const Case& c : cases)
    EXPECT_EQ(theme::wanted_dark(c.mode, c.system), c.dark) << int(c.mode) << " " << (c.system ? int(*c.system) : -1);
}

TEST_F(ThemeTest, FollowingTheSystemFlipsWithinOneFrame) {
  theme::MODE = 2;
  theme::resolve(true);
  EXPECT_TRUE(theme::DARK);
  EXPECT_EQ(style_color(ImGuiCol_WindowBg), theme::rgb(0x161817));
  EXPECT_EQ(style_color(ImGuiCol_Text), theme::rgb(0xe6e8e7));
  theme::resolve(false);
  EXPECT_FALSE(theme::DARK);
  EXPECT_EQ(style_color(ImGuiCol_WindowBg), theme::rgb(0xffffff));
  EXPECT_EQ(style_color(ImGuiCol_Text), theme::rgb(0x1c1e1d));
  EXPECT_EQ(style_color(ImGuiCol_Border), theme::rgb(0xd6d9d7));
  EXPECT_EQ(style_color(ImGuiCol_Button), theme::rgb(0xeceeed));
  EXPECT_EQ(theme::extra().hyperlink, theme::rgb(0x0e1211));
  // Nothing reported: dark again.
  theme::resolve(std::nullopt);
  EXPECT_TRUE(theme::DARK);
  EXPECT_EQ(style_color(ImGuiCol_Button), theme::rgb(0x1f2321));
}

TEST_F(ThemeTest, ResolveRebuildsAStyleThatIsNotTheProgramsYet) {
  // DARK already says dark, but ImGui's fresh context holds its own preset: the first resolve
  // must still lay the program's style over it.
  theme::DARK = true;
  theme::set_dark(false);
  theme::DARK = true;
  theme::resolve(std::nullopt);
  EXPECT_EQ(style_color(ImGuiCol_WindowBg), theme::rgb(0x161817));
}

TEST_F(ThemeTest, StyleSizes) {
  theme::set_dark(true);
  const ImGuiStyle& s = ImGui::GetStyle();
  EXPECT_EQ(s.ItemSpacing.x, 8.0f);
  EXPECT_EQ(s.ItemSpacing.y, 8.0f);
  EXPECT_EQ(s.WindowRounding, 10.0f);
  EXPECT_EQ(s.PopupRounding, 8.0f);
  EXPECT_EQ(s.FrameRounding, 6.0f);
  EXPECT_EQ(s.FramePadding.x, 8.0f);
  // Widgets with body text stand 28 high.
  EXPECT_FLOAT_EQ(theme::kSizes.body + 2.0f * s.FramePadding.y, 28.0f);
}

TEST_F(ThemeTest, DesignFont) {
  struct Case {
    uint16_t weight;
    std::string_view family;
  };
  const Case cases[] = {{0, "tc-400"},   {400, "tc-400"}, {401, "tc-500"}, {500, "tc-500"},
                        {501, "tc-600"}, {600, "tc-600"}, {601, "tc-700"}, {900, "tc-700"}};
  for (const Case& c : cases) {
    const theme::FontId id = theme::design_font(c.weight, 17.5f);
    EXPECT_EQ(theme::family_name(id.family), c.family) << c.weight;
    EXPECT_EQ(id.size, 17.5f);
  }
}

TEST_F(ThemeTest, Color) {
  struct Case {
    std::string_view text;
    ImU32 want;
  };
  const Case cases[] = {
      {"#ff0000", IM_COL32(255, 0, 0, 255)},
      {"#abc", IM_COL32(0xaa, 0xbb, 0xcc, 255)},
      {"#11223380", IM_COL32(0x11, 0x22, 0x33, 0x80)},  // straight alpha
      {"#ffffff00", IM_COL32(0, 0, 0, 0)},               // alpha 0: fully transparent
      {"red", IM_COL32(0xa0, 0xa0, 0xa0, 255)},          // not a hex colour
      {"", IM_COL32(0xa0, 0xa0, 0xa0, 255)},
      {"#12345", IM_COL32(0xa0, 0xa0, 0xa0, 255)},
  };
  for (const Case& c : cases) EXPECT_EQ(theme::color(c.text), c.want) << c.text;
  EXPECT_EQ(theme::fade(IM_COL32(10, 20, 30, 200), 0.5f), IM_COL32(10, 20, 30, 100));
  EXPECT_EQ(theme::fade(IM_COL32(10, 20, 30, 200), 1.0f), IM_COL32(10, 20, 30, 200));
  EXPECT_EQ(theme::fade(IM_COL32(10, 20, 30, 200), -1.0f), IM_COL32(10, 20, 30, 0));
}

// The first character of [from, to] that Inter lacks and the face `index` has.
std::optional<char32_t> fallback_char(size_t index, char32_t from, char32_t to) {
  const fonts::Faces& f = fonts::faces();
  for (char32_t c = from; c <= to; ++c)
    if (!f.faces[fonts::kInterRegular].glyph(c) && f.faces[index].glyph(c)) return c;
  return std::nullopt;
}

TEST_F(ThemeTest, InterfaceTextFallsBackToSymbolsAndMath) {
  ImFont* ui = theme::font(theme::FontId{theme::Family::Ui, theme::kSizes.body});
  ASSERT_NE(ui, nullptr);
  EXPECT_NE(ui->FindGlyphNoFallback(u'A'), nullptr);
  auto symbol = fallback_char(fonts::kNotoSansSymbols2, 0x2600, 0x26FF);
  auto math = fallback_char(fonts::kNotoSansMath, 0x2200, 0x22FF);
  ASSERT_TRUE(symbol && math);
  EXPECT_NE(ui->FindGlyphNoFallback(static_cast<ImWchar>(*symbol)), nullptr);
  EXPECT_NE(ui->FindGlyphNoFallback(static_cast<ImWchar>(*math)), nullptr);
  // The fallbacks are centred on Inter: the symbol's box is moved down, not left as it is.
  EXPECT_GT(fonts::gui_fallback_shift(*util::asset("fonts/NotoSansSymbols2-Regular.ttf")), 0.0f);
}

// 日本語 met in the interface's text is baked from the machine's face (Noto Sans CJK, which
// setup installs) before the next frame, in every family but the monospace one; only the
// characters met, and a text seen once asks for nothing again.
TEST_F(ThemeTest, CharactersTheCarriedFacesLackAreBakedFromTheMachinesFaceOnceMet) {
  const char32_t chars[] = {U'日', U'本', U'語'};
  ImFont* ui = theme::font(theme::FontId{theme::Family::Ui, theme::kSizes.body});
  for (char32_t c : chars) EXPECT_EQ(ui->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr);
  EXPECT_FALSE(theme::fonts_pending());
  theme::want_glyphs("Plain ASCII and caf\xC3\xA9 ask for nothing");
  EXPECT_FALSE(theme::fonts_pending());
  theme::want_glyphs("A\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
  EXPECT_TRUE(theme::fonts_pending());
  EXPECT_TRUE(theme::rebuild_fonts());
  EXPECT_FALSE(theme::fonts_pending());
  for (theme::Family f : {theme::Family::Ui, theme::Family::W600}) {
    ImFont* font = theme::font(theme::FontId{f, 12.0f});
    for (char32_t c : chars) EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << theme::family_name(f);
    // Not the whole script: a character not met is not baked.
    EXPECT_EQ(font->FindGlyphNoFallback(u'漢'), nullptr);
  }
  theme::want_glyphs("\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_FALSE(theme::fonts_pending());
}

TEST_F(ThemeTest, SizesNotYetBakedAreBakedBeforeTheNextFrame) {
  const theme::FontId big{theme::Family::W700, 14.75f};
  ImFont* stand_in = theme::font(big);
  ASSERT_NE(stand_in, nullptr);
  EXPECT_TRUE(theme::fonts_pending());
  EXPECT_TRUE(theme::rebuild_fonts());
  EXPECT_FALSE(theme::fonts_pending());
  ImFont* baked = theme::font(big);
  EXPECT_FLOAT_EQ(baked->FontSize, 14.75f);
  EXPECT_FALSE(theme::fonts_pending());
  EXPECT_FALSE(theme::rebuild_fonts());
}

TEST_F(ThemeTest, ZoomingThroughManySizesStopsBakingAtTheCap) {
  // Design text asks for its size times the zoom: a long zoom must not rebuild the atlas on
  // every frame for ever.
  int rebuilds = 0;
  for (int step = 0; step < 400; ++step) {
    for (int weight : {400, 700}) ASSERT_NE(theme::font(theme::design_font(static_cast<uint16_t>(weight), 3.0f + 0.37f * float(step))), nullptr);
    rebuilds += theme::rebuild_fonts();
  }
  EXPECT_LT(rebuilds, 40);
  EXPECT_FALSE(theme::fonts_pending());
  // The interface sizes are still exact.
  EXPECT_NE(theme::font(theme::FontId{theme::Family::Ui, theme::kSizes.body}), nullptr);
}

TEST_F(ThemeTest, EverySizeAndWeightOfTheInterfaceIsBakedBeforeTheFirstFrame) {
  // Started afresh: nothing the interface draws in waits for a later frame.
  theme::install_fonts(atlas(), 1.0f);
  ASSERT_FALSE(theme::fonts_pending());
  const theme::FontId used[] = {
      {theme::Family::W700, 22.0f},  // the sign-in and connecting cards' title
      {theme::Family::W600, 15.0f},  // headings of the dashboard and the panels
      {theme::Family::W700, 12.5f},  // the account label
      {theme::Family::W700, 12.0f},  // "MCP", "Web"
      {theme::Family::W700, 11.0f},  // "IN THIS FILE"
      {theme::Family::W500, 12.5f},  // the right panel's tabs, file cards
      {theme::Family::Ui, 11.0f},    {theme::Family::Ui, 12.0f}, {theme::Family::Ui, 12.5f},
      {theme::Family::Ui, 13.0f},    {theme::Family::Mono, 11.5f},
      {theme::Family::Mono, 11.0f},  // the dialogs' code boxes and personal keys
      {theme::Family::Ui, 9.35f},    // the initials on the Team dialog's avatars
  };
  for (const theme::FontId& id : used) {
    ImFont* f = theme::font(id);
    ASSERT_NE(f, nullptr);
    EXPECT_NEAR(f->FontSize, id.size, id.size * 0.04f) << theme::family_name(id.family) << " " << id.size;
    EXPECT_FALSE(theme::fonts_pending()) << theme::family_name(id.family) << " " << id.size;
  }
  // A design text's size is still baked on demand.
  theme::font(theme::FontId{theme::Family::W600, 37.0f});
  EXPECT_TRUE(theme::fonts_pending());
  theme::install_fonts(atlas(), 1.0f);
}

}  // namespace

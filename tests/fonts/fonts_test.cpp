#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "fonts.h"
#include "util/assets.h"
#include "util/number.h"

namespace {

using fonts::advance;
using fonts::faces;
using Lines = std::vector<std::string>;

std::string_view font_file(fonts::FaceIndex i) {
  return *util::asset(std::string("fonts/") + std::string(fonts::kFontFiles[i]));
}

bool has(fonts::FaceIndex i, char32_t c) { return faces().faces[i].glyph(c).has_value(); }

TEST(Fonts, CarriedFacesHaveTheirMetrics) {
  struct Want {
    uint16_t units_per_em;
    int16_t ascender, descender;
  };
  const Want want[6] = {{2048, 1984, -494}, {2048, 1984, -494}, {2048, 1984, -494},
                        {2048, 1984, -494}, {1000, 1069, -630}, {1000, 1069, -423}};
  for (size_t i = 0; i < 6; ++i) {
    const fonts::Face& f = faces().faces[i];
    EXPECT_EQ(f.units_per_em(), want[i].units_per_em) << i;
    EXPECT_EQ(f.ascender(), want[i].ascender) << i;
    EXPECT_EQ(f.descender(), want[i].descender) << i;
  }
  const fonts::Face& regular = faces().faces[fonts::kInterRegular];
  EXPECT_EQ(regular.advance(*regular.glyph(U' ')), 562);
  EXPECT_EQ(regular.advance(*regular.glyph(U'A')), 1396);
  EXPECT_FALSE(regular.advance(0xFFFF).has_value());
}

TEST(Fonts, AdvancesAtSize16) {
  // Which faces hold a character decides which one measures it.
  ASSERT_FALSE(has(fonts::kInterRegular, 0x265A));
  ASSERT_TRUE(has(fonts::kNotoSansSymbols2, 0x265A));
  ASSERT_FALSE(has(fonts::kInterRegular, 0x2A00));
  ASSERT_FALSE(has(fonts::kNotoSansSymbols2, 0x2A00));
  ASSERT_TRUE(has(fonts::kNotoSansMath, 0x2A00));
  ASSERT_TRUE(has(fonts::kInterRegular, 0x221E));
  ASSERT_TRUE(has(fonts::kNotoSansMath, 0x221E));

  const struct {
    char32_t c;
    uint16_t weight;
    float want;
  } cases[] = {
      {U' ', 400, 4.390625f},   {U'A', 400, 10.90625f}, {U'A', 700, 11.828125f},
      {0x265A, 400, 16.0f},     {0x265A, 700, 16.0f},   {0x2A00, 400, 16.896f},
      {0x221E, 400, 14.84375f}, {0x1F600, 400, 9.6f},   {0x10FFFF, 900, 9.6f},
      {U'\t', 400, 0.0f},       {U'\n', 400, 0.0f},     {0x85, 400, 0.0f},
      {0x7F, 400, 0.0f},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(advance(tc.c, tc.weight, 16.0f), tc.want) << std::hex << uint32_t(tc.c);
  }
  EXPECT_EQ(advance(U'A', 400, 32.0f), 21.8125f);
  EXPECT_EQ(advance(0x1F600, 400, 10.0f), 6.0f);
}

TEST(Fonts, WeightChoosesTheInterFace) {
  // "A" has a different advance in each of the four Inter faces.
  const float regular = 10.90625f, medium = 1436.0f / 2048.0f * 16.0f,
              semibold = 1475.0f / 2048.0f * 16.0f, bold = 11.828125f;
  const struct {
    uint16_t weight;
    float want;
  } cases[] = {{0, regular},      {100, regular},    {400, regular}, {401, medium},
               {450, medium},     {500, medium},     {501, semibold}, {550, semibold},
               {600, semibold},   {601, bold},       {650, bold},    {900, bold},
               {65535, bold}};
  for (const auto& tc : cases) EXPECT_EQ(advance(U'A', tc.weight, 16.0f), tc.want) << tc.weight;
}

TEST(Fonts, TextWidthIsTheWidestLine) {
  const float a = advance(U'a', 400, 16), b = advance(U'b', 400, 16), c = advance(U'c', 400, 16);
  EXPECT_EQ(fonts::text_width("ab\nabc", 400, 16), fonts::text_width("abc", 400, 16));
  EXPECT_EQ(fonts::text_width("abc", 400, 16), (a + b) + c);
  EXPECT_EQ(fonts::text_width("abc\nab", 400, 16), (a + b) + c);
  EXPECT_EQ(fonts::text_width("", 400, 16), 0.0f);
  EXPECT_EQ(fonts::text_width("\n\n", 400, 16), 0.0f);
  // A carriage return stays in its line and measures 0, though the complete Noto faces
  // carry a blank glyph for it.
  ASSERT_FALSE(has(fonts::kInterRegular, U'\r'));
  ASSERT_TRUE(has(fonts::kNotoSansSymbols2, U'\r'));
  EXPECT_EQ(advance(U'\r', 400, 16), 0.0f);
  EXPECT_EQ(fonts::text_width("ab\r\n", 400, 16), a + b);
  EXPECT_EQ(fonts::text_width("A\u265A", 700, 16), 11.828125f + 16.0f);
  // Negative and NaN sizes measure nothing rather than a negative or NaN width.
  EXPECT_EQ(fonts::text_width("abc", 400, -16), 0.0f);
  EXPECT_EQ(fonts::text_width("abc", 400, std::nanf("")), 0.0f);
}

TEST(Fonts, LongestWord) {
  EXPECT_EQ(fonts::longest_word("a bb\nccc", 400, 16), fonts::text_width("ccc", 400, 16));
  EXPECT_EQ(fonts::longest_word("wide a\nb", 400, 16), fonts::text_width("wide", 400, 16));
  EXPECT_EQ(fonts::longest_word("", 400, 16), 0.0f);
  EXPECT_EQ(fonts::longest_word("  \n ", 400, 16), 0.0f);
}

TEST(Fonts, WrapLines) {
  const float aa = fonts::text_width("aa", 400, 16);
  const float space = advance(U' ', 400, 16);
  const struct {
    const char* text;
    float max_width;
    Lines want;
  } cases[] = {
      {"", 100, {""}},
      {"abc\n", 100, {"abc", ""}},
      {"\n", 100, {"", ""}},
      {"a b", 100, {"a b"}},
      {"aaaaaaaaaaaa", 5, {"aaaaaaaaaaaa"}},
      {"aa aa aa", aa, {"aa", "aa", "aa"}},
      {"aa aa aa", (aa + space) + aa, {"aa aa", "aa"}},
      {"aa aa\naa", 1000, {"aa aa", "aa"}},
      // Leading spaces vanish; inner and trailing runs stay while they fit.
      {"   aa", 1000, {"aa"}},
      {"aa   aa ", 1000, {"aa   aa "}},
      // A trailing space that does not fit ends the line and leaves an empty one.
      {"aa ", aa, {"aa", ""}},
      // Words are never broken, a long one stands on its own line.
      {"aa aaaaaaaa aa", aa + space + aa, {"aa", "aaaaaaaa", "aa"}},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(fonts::wrap_lines(tc.text, tc.max_width, 400, 16), tc.want) << tc.text;
    EXPECT_EQ(fonts::wrap_line_count(tc.text, tc.max_width, 400, 16), tc.want.size()) << tc.text;
  }
}

TEST(Fonts, WrapLinesTolerance) {
  // "A A" is 10.90625 + 4.390625 + 10.90625 = 26.203125 wide.
  const float full = 26.203125f;
  ASSERT_EQ(fonts::text_width("A A", 400, 16), full);
  EXPECT_EQ(fonts::wrap_lines("A A", full, 400, 16), (Lines{"A A"}));
  EXPECT_EQ(fonts::wrap_lines("A A", full - 0.005f, 400, 16), (Lines{"A A"}));
  EXPECT_EQ(fonts::wrap_lines("A A", full - 0.0099f, 400, 16), (Lines{"A A"}));
  EXPECT_EQ(fonts::wrap_lines("A A", full - 0.02f, 400, 16), (Lines{"A", "A"}));
  // The width carried along a line is the sum of the words and spaces before it.
  EXPECT_EQ(fonts::wrap_lines("A A A", full - 0.02f, 400, 16), (Lines{"A", "A", "A"}));
  EXPECT_EQ(fonts::wrap_lines("A A A", 2 * full - 10.90625f, 400, 16), (Lines{"A A A"}));
  EXPECT_EQ(fonts::wrap_lines("A A A", 2 * full - 10.90625f - 0.02f, 400, 16),
            (Lines{"A A", "A"}));
}

TEST(Fonts, WrapLinesUsesTheWeight) {
  // "A A" at weight 700 is wider than at 400, so a width that holds one does not hold the other.
  EXPECT_EQ(fonts::wrap_lines("A A", 26.203125f, 400, 16), (Lines{"A A"}));
  EXPECT_EQ(fonts::wrap_lines("A A", 26.203125f, 700, 16), (Lines{"A", "A"}));
}

TEST(Fonts, GuiFallbackShift) {
  const auto symbols = font_file(fonts::kNotoSansSymbols2);
  const auto math = font_file(fonts::kNotoSansMath);
  // To eight decimals, and exactly as 32-bit arithmetic in the written order gives them
  // (64-bit arithmetic would give 0.04076953 for the second shift).
  const struct {
    float got;
    float want;
    const char* text;
  } cases[] = {
      {fonts::gui_fallback_shift(symbols), 0.14426953f, "0.14426953"},
      {fonts::gui_fallback_shift(math), 0.040769517f, "0.04076952"},
      {fonts::gui_fallback_y_offset_factor(symbols), 0.08491438f, "0.08491438"},
      {fonts::gui_fallback_y_offset_factor(math), 0.027325412f, "0.02732541"},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(tc.got, tc.want) << tc.text;
    EXPECT_EQ(util::fixed_text(tc.got, 8), tc.text);
  }
  EXPECT_EQ(fonts::gui_fallback_shift(font_file(fonts::kInterRegular)), 0.0f);
  EXPECT_EQ(fonts::gui_fallback_shift(font_file(fonts::kInterBold)), 0.0f);
}

TEST(Fonts, DataThatIsNotAFontGivesZero) {
  const std::string_view inter = font_file(fonts::kInterRegular);
  std::string noise(4096, '\0');
  uint32_t x = 12345;
  for (char& ch : noise) {
    x = x * 1103515245u + 12345u;
    ch = static_cast<char>(x >> 24);
  }
  const std::string inputs[] = {
      "",
      "hello",
      std::string(16, '\xff'),
      std::string(inter.substr(0, 12)),           // a table directory that is not there
      std::string(inter.substr(0, 12 + 16 * 4)),  // the directory cut short
      noise,
      std::string("\0\1\0\0\0\x20\0\0\0\0\0\0", 12) + noise,  // 32 tables of noise
      std::string("true\0\0\0\0", 8),
      std::string("ttcf\0\1\0\0\0\0\0\1\xff\xff\xff\xff", 16),  // a face past the end
  };
  for (const std::string& data : inputs) {
    EXPECT_EQ(fonts::gui_fallback_shift(data), 0.0f) << data.size();
    EXPECT_EQ(fonts::gui_fallback_y_offset_factor(data), 0.0f) << data.size();
    EXPECT_FALSE(fonts::Face::parse(data).ok()) << data.size();
  }
}

TEST(Fonts, DamagedFontsAreReadWithinTheirBytes) {
  // Tables that end past the data or hold zeros: whatever is read, it is read in bounds.
  const std::string_view inter = font_file(fonts::kInterRegular);
  std::string truncated(inter.substr(0, inter.size() / 2));
  std::string zeroed(inter);
  std::fill(zeroed.begin() + 300, zeroed.end(), '\0');
  for (const std::string& data : {truncated, zeroed}) {
    const float shift = fonts::gui_fallback_shift(data);
    const float factor = fonts::gui_fallback_y_offset_factor(data);
    EXPECT_TRUE(std::isfinite(shift) && std::isfinite(factor));
    if (auto face = fonts::Face::parse(data)) {
      for (char32_t c = 0; c < 0x3000; ++c) {
        if (auto g = face->glyph(c)) (void)face->advance(*g);
      }
    }
  }
  // The metrics tables come first in the file, so the cut copy still matches Inter itself.
  EXPECT_EQ(fonts::gui_fallback_shift(truncated), 0.0f);
}

TEST(Fonts, FacesAreBuiltOnceUnderConcurrentFirstUse) {
  std::vector<const fonts::Faces*> seen(16, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      seen[i] = &faces();
      // Measuring straight away must see fully built faces.
      EXPECT_EQ(advance(U'A', 400, 16), 10.90625f);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace

/*
 * Runs the colour helpers over tables of input and expected output. The helpers differ in
 * strictness: one reads bare hex digits, another insists on "#", and the CSS one replaces what it
 * does not accept with `transparent`. Changing one helper's rules should therefore not be assumed
 * to suit the others.
 */
#include <gtest/gtest.h>

#include "util/color.h"

using util::Rgba;

TEST(ParseHex, Table) {
  struct Case {
    const char* in;
    std::optional<Rgba> out;
  };
  // Three digits are doubled, so `a` becomes `aa`, which is 170. Lengths of 4, 5 and 7 are
  // refused. Outer white space and repeated "#" are dropped, but a space after the "#" is not.
  const Case cases[] = {
      {"#abc", Rgba{170, 187, 204, 255}},
      {"abc", Rgba{170, 187, 204, 255}},
      {"#f80", Rgba{255, 136, 0, 255}},
      {"#FF0000", Rgba{255, 0, 0, 255}},
      {"#11223344", Rgba{0x11, 0x22, 0x33, 0x44}},
      {"  ##ff0000\t", Rgba{255, 0, 0, 255}},
      {"\u3000#fff\u00a0", Rgba{255, 255, 255, 255}},  // Unicode white space trimmed
      {"#abcd", std::nullopt},
      {"#abcde", std::nullopt},
      {"#abcdef1", std::nullopt},
      {"#abg", std::nullopt},
      {"# fff", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"\xff\xfe\xfd", std::nullopt},
      {"#ééé", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(util::parse_hex(c.in), c.out) << c.in;
}

TEST(ToHex, OpaqueSixDigitsOtherwiseEight) {
  EXPECT_EQ(util::to_hex({255, 0, 0, 255}), "#ff0000");
  EXPECT_EQ(util::to_hex({255, 0, 0, 0}), "#ff000000");
  EXPECT_EQ(util::to_hex({0xab, 0xcd, 0xef, 0x80}), "#abcdef80");
}

TEST(IsSafeColor, Table) {
  // Names may hold letters only, 24 at most.
  const std::pair<std::string, bool> cases[] = {
      {"#fff", true},
      {"fff", true},
      {"red", true},
      {"RebeccaPurple", true},
      {std::string(24, 'a'), true},
      {std::string(25, 'a'), false},
      {"red1", false},
      {"light blue", false},
      {"light-blue", false},
      {"", false},
      {" red", false},  // names are checked untrimmed
      {"#ggg", false},
      {"url(x)", false},
  };
  for (const auto& [in, ok] : cases) EXPECT_EQ(util::is_safe_color(in), ok) << in;
}

TEST(NormalizeColor, Table) {
  // Channels are clamped and cut to whole numbers: 300 gives `ff`, -5 gives `00` and 12.9 gives
  // `0c`. Alpha up to 1 is a fraction, so 0.5 × 255 = 127.5 becomes `7f`, while 2 is taken as the
  // byte `02`. Names map to the program's own shades, so "Red" is not `#ff0000`.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"NONE", "#00000000"},
      {" transparent ", "#00000000"},
      {"#ABC", "#aabbcc"},
      {"#AABBCC80", "#aabbcc80"},
      {"#xyz", std::nullopt},
      {"abc", std::nullopt},  // hex without "#" is not a colour here
      {"rgb(1, 2)", std::nullopt},
      {"rgb(1,2,3)", "#010203"},
      {"RGB(1 2 3)", "#010203"},
      {"rgba(10,20,30,2)", "#0a141e02"},
      {"rgba(10,20,30,1)", "#0a141e"},
      {"rgba(10,20,30,0.5)", "#0a141e7f"},
      {"rgb(300,-5,12.9)", "#ff000c"},
      {"rgb(1,2,3 / 50%)", "#010203"},
      {"rgb(10%,2,3)", std::nullopt},
      {"rgb(nan,inf,-inf)", "#00ff00"},
      {"rgb(1,2,3,0.5,9)", "#0102037f"},
      {"rgba(1,2,3)", "#010203"},
      {"rgb(a,b,c)", std::nullopt},
      {"rgb(1,2,3", std::nullopt},
      {"Red", "#ef4444"},
      {"GREY", "#9ca3af"},
      {"white", "#ffffff"},
      {"teal", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(util::normalize_color(in), out) << in;
}

TEST(CssColor, Table) {
  // Alpha is written as a fraction with three decimals: `80` is 128 / 255, or 0.502. Text that
  // could break out of a style rule comes back as `transparent`.
  const std::pair<const char*, const char*> cases[] = {
      {"#ABC", "#aabbcc"},
      {"#ff000080", "rgba(255,0,0,0.502)"},
      {"#ff000000", "rgba(255,0,0,0.000)"},
      {"#00ff00ff", "#00ff00"},
      {"RebeccaPurple", "RebeccaPurple"},
      {"", "transparent"},
      {"red;}body{", "transparent"},
      {"url(javascript:x)", "transparent"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(util::css_color(in), out) << in;
}

/*
 * Fixes the behaviour of the text helpers on UTF-8 input: escaping for HTML, initials, cutting and
 * repairing, trimming, case mapping and splitting. Two kinds of helper are kept apart: those that
 * work on Unicode characters, and the ASCII ones, which leave other letters as they are. Malformed
 * bytes are fed in on purpose, since several helpers must turn them into U+FFFD or drop them
 * rather than pass them on.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "util/text.h"

TEST(EscapeHtml, AmpersandFirstAndOnlyFiveCharacters) {
  // Text that already looks escaped is escaped again. The ampersand has to go first, or the "&" of
  // a fresh "&lt;" would itself be escaped.
  EXPECT_EQ(util::escape_html("&amp;"), "&amp;amp;");
  EXPECT_EQ(util::escape_html("<a href=\"x\">'b'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;b&#39;&lt;/a&gt;");
  EXPECT_EQ(util::escape_html("plain ä ✓"), "plain ä ✓");
}

// What XML and HTML do not allow in a document is left out, whatever a text holds; tab, line
// feed and carriage return, and every other character in every plane, stay.
TEST(EscapeHtml, CharactersNoDocumentMayHoldAreLeftOut) {
  using namespace std::string_literals;
  // The pairs hold std::string because a plain C string would end at the zero byte in the first
  // case. U+FFFE and U+FFFF are dropped, while their neighbour U+FFFD stays.
  const std::pair<std::string, std::string> cases[] = {
      {"a\0b"s, "ab"},
      {"\x01\x08\x0b\x0c\x1f\x7f", ""},
      {"tab\tline\nreturn\r", "tab\tline\nreturn\r"},
      {"c1 \xc2\x80\xc2\x9f end", "c1  end"},
      {"\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd", "\xef\xbf\xbd"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
      {"emoji \xf0\x9f\x8e\xaf \xf0\x9d\x90\x81 \xee\x80\x80", "emoji \xf0\x9f\x8e\xaf \xf0\x9d\x90\x81 \xee\x80\x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(util::escape_html(in), out);
}

TEST(Initials, Table) {
  // At most two words count, and a hyphen parts words: "mary-jane watson" gives "MJ". Symbols are
  // skipped, a digit may stand as an initial, and the single letter "ß" grows to "SS" in upper
  // case.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"--- !!", ""},
      {"Anna Berzina", "AB"},
      {"anna", "A"},
      {"ēriks ārsts", "ĒĀ"},
      {"ßtraße", "SS"},
      {"mary-jane watson", "MJ"},
      {"  ✨zoë 🎉 ülle", "ZÜ"},
      {"x1 2y", "X2"},
      {"\xff\xfe", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(util::initials(in), out) << in;
}

TEST(Utf8, CountTakeAndCutNeverSplitCharacters) {
  std::string s = "aé✓😀";  // 1 + 2 + 3 + 4 bytes
  EXPECT_EQ(util::utf8_count(s), 4u);
  EXPECT_EQ(util::utf8_take(s, 2), "aé");
  EXPECT_EQ(util::utf8_take(s, 10), s);
  // Tries every byte limit from 0 to 10, including those that fall inside a character.
  for (size_t limit = 0; limit <= s.size(); ++limit) {
    auto cut = util::utf8_cut_bytes(s, limit);
    EXPECT_LE(cut.size(), limit);
    EXPECT_TRUE(util::utf8_valid(cut));
  }
  // "aé" ends at byte 3 and "✓" at byte 6, so a limit of 5 falls back to 3 bytes while 6 fits
  // exactly.
  EXPECT_EQ(util::utf8_cut_bytes(s, 5), "aé");
  EXPECT_EQ(util::utf8_cut_bytes(s, 6), "aé✓");
}

TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_FALSE(util::utf8_valid("a\xffz"));
  EXPECT_EQ(util::utf8_sanitize("a\xffz"), "a\uFFFDz");
  // One replacement stands for each bad byte, not for each broken sequence: three bytes here give
  // three.
  EXPECT_EQ(util::utf8_sanitize("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // encoded surrogate
  EXPECT_EQ(util::utf8_sanitize("\xc0\xaf"), "\uFFFD\uFFFD");            // overlong
  EXPECT_EQ(util::utf8_sanitize("\xe2\x9c"), "\uFFFD\uFFFD");            // cut short
  EXPECT_TRUE(util::utf8_valid("\uFFFD ok"));
}

TEST(Trim, UnicodeWhiteSpace) {
  EXPECT_EQ(util::trim("  a b \t\n"), "a b");
  EXPECT_EQ(util::trim("\u2003\u00a0x\u3000"), "x");
  EXPECT_EQ(util::trim("\u200bx"), "\u200bx");  // zero-width space is not White_Space
  EXPECT_EQ(util::trim(" \n "), "");
}

TEST(ToUpper, FullCaseMapping) {
  EXPECT_EQ(util::to_upper("straße"), "STRASSE");
  EXPECT_EQ(util::to_upper("ǆ"), "Ǆ");
  EXPECT_EQ(util::ascii_lower("ÄBC"), "Äbc");
}

TEST(ToLower, FullCaseMapping) {
  EXPECT_EQ(util::to_lower("ÄBC@Example.COM"), "äbc@example.com");
  EXPECT_EQ(util::to_lower("İ"), "i\u0307");  // dotted capital I keeps its dot as a mark
  EXPECT_EQ(util::to_lower("\xff"), "\ufffd");
}

TEST(AsciiHelpers, CaseFoldingAndHexDigits) {
  EXPECT_TRUE(util::ascii_iequal("Authorization", "authorization"));
  EXPECT_FALSE(util::ascii_iequal("É", "é"));  // only ASCII letters fold
  EXPECT_FALSE(util::ascii_iequal("abc", "abcd"));
  const std::pair<char, int> digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {' ', -1}};
  for (const auto& [c, v] : digits) EXPECT_EQ(util::hex_digit(c), v) << c;
}

TEST(Split, KeepsEmptyPieces) {
  using V = std::vector<std::string_view>;
  // A text with n separators gives n + 1 pieces, so even the empty text gives one. The parentheses
  // keep the macro from splitting its arguments at the commas inside the braces.
  EXPECT_EQ(util::split("a,,b", ','), (V{"a", "", "b"}));
  EXPECT_EQ(util::split("", ','), (V{""}));
  EXPECT_EQ(util::split(",", ','), (V{"", ""}));
  EXPECT_EQ(util::split("abc", ','), (V{"abc"}));
}

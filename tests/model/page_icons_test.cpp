/*
 * Pins three lookups over the page icons: the printed list, typed text to emoji, and typed text to
 * icon name. The last two run through tables of input and expected output and print the input of a
 * row that fails. They part ways on unknown or blank text, where the emoji lookup yields nothing
 * and the name lookup yields "page".
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/page_icons.h"

namespace {

TEST(PageIcons, ListIsExact) {
  EXPECT_EQ(model::page_icon_list(),
            "page 📄 (Page), palette 🎨 (Styleguide), grid ▦ (Dashboards), components 🧩 (Components), "
            "phone 📱 (Mobile), desktop 💻 (Desktop), home 🏠 (Home), text 📝 (Copy), image 🖼 (Images), "
            "comment 💬 (Feedback), ai ✨ (AI), lock 🔒 (Private), star ⭐ (Favourite), archive 🗄 (Archive)");
}

TEST(PageIcons, EmojiFromWhatWasTyped) {
  struct Case {
    std::string in;
    std::optional<std::string_view> out;
  };
  // An icon answers to its name, its label or its emoji, and further emoji lead to a listed one:
  // 📦, 📁 and 🗃 all give 🗄. The whole text has to match, so "Page 1" finds nothing although "page"
  // is a name.
  const std::vector<Case> cases = {
      {"  Styleguide\u3000", "🎨"},
      {"palette", "🎨"},
      {"PALETTE", "🎨"},
      {"pAlEtTe", "🎨"},
      {"🎨", "🎨"},
      {"✏\uFE0F", "📝"},
      {"\uFE0E🎨\uFE0F", "🎨"},
      {"📦", "🗄"},
      {"📁", "🗄"},
      {"🗃", "🗄"},
      {"🤖", "✨"},
      {"✦", "✨"},
      {"📊", "▦"},
      {"🧱", "🧩"},
      {"🌟", "⭐"},
      {"Copy", "📝"},
      {"text", "📝"},
      {"ai", "✨"},
      {"Favourite", "⭐"},
      {"", std::nullopt},
      {" \t\uFE0F\uFE0E ", std::nullopt},
      {"Page 1", std::nullopt},
      {"pa ge", std::nullopt},
      {"page\u200B", std::nullopt},        // other invisible characters are not dropped
      {"👍🏽", std::nullopt},                 // skin tones match nothing
      {"\uFE0F palette", std::nullopt},    // selectors are dropped after trimming
      {"\xFF", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(model::page_icon_emoji(c.in), c.out) << c.in;
}

TEST(PageIcons, NameFallsBackToPage) {
  struct Case {
    std::string in;
    std::string_view out;
  };
  const std::vector<Case> cases = {
      {"🌟", "star"},   {"⭐", "star"},  {"🗃", "archive"}, {"Mobile", "phone"}, {"🍕", "page"},
      {"", "page"},     {"  ", "page"}, {"🖼\uFE0F", "image"}, {"AI", "ai"},
  };
  for (const Case& c : cases) EXPECT_EQ(model::page_icon_name(c.in), c.out) << c.in;
}

}  // namespace

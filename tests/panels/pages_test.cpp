// The pages section's decisions: reordering, adding, renaming, moving, deleting and icons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panels/pages.h"

namespace {

// One page per character, which serves as both id and name; '-' makes a divider. Two dividers in
// one list therefore share the id "-", so look pages up by letter only.
std::vector<model::Page> list_of(const std::string& names) {
  std::vector<model::Page> out;
  for (char c : names) {
    model::Page p{std::string(1, c), std::string(1, c), "", c == '-'};
    if (p.divider) p.name.clear();
    out.push_back(p);
  }
  return out;
}

// The reverse of list_of: dividers have no name and are written as "-", so a whole order can be
// compared as one string.
std::string names(const std::vector<model::Page>& list) {
  std::string out;
  for (const model::Page& p : list) out += p.divider ? std::string("-") : p.name;
  return out;
}

TEST(Pages, Reorder) {
  struct Case {
    size_t from, to;
    const char* want;  // "" for no change
  };
  // `to` is a gap between entries, 0 to 4 for four pages, counted before the page is taken out.
  // Moving 0 to gap 3 puts A in front of D: "BCAD". Gaps 1 and 2 both touch entry 1, so neither
  // moves it. A gap above 4 or a `from` above 3 is refused.
  const Case cases[] = {
      {0, 3, "BCAD"}, {3, 0, "DABC"}, {1, 1, ""},     {1, 2, ""},     {0, 4, "BCDA"}, {2, 0, "CABD"},
      {3, 4, ""},     {3, 3, ""},     {0, 5, ""},     {4, 0, ""},     {9, 1, ""},     {1, 3, "ACBD"},
  };
  const std::vector<model::Page> list = list_of("ABCD");
  for (const Case& c : cases) {
    auto out = pages::reorder(list, c.from, c.to);
    // No change comes back as an empty optional and is written as "", which can't be mistaken for
    // a real order of four pages.
    EXPECT_EQ(out ? names(*out) : "", c.want) << c.from << " to " << c.to;
  }
  // Dividers are entries like any other.
  auto out = pages::reorder(list_of("A-B"), 2, 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(names(*out), "BA-");
}

TEST(Pages, AddPageAndDivider) {
  const std::vector<model::Page> list = list_of("A-B");
  auto [out, made] = pages::with_new_page(list);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out.back(), made);
  EXPECT_EQ(made.name, "Page 3");  // two content pages before it
  EXPECT_EQ(made.icon, "\U0001F4C4");
  EXPECT_FALSE(made.divider);
  EXPECT_FALSE(made.id.empty());
  EXPECT_EQ(names(std::vector<model::Page>(out.begin(), out.end() - 1)), "A-B");

  const auto end = pages::with_divider(list);
  EXPECT_EQ(names(end), "A-B-");
  EXPECT_TRUE(end.back().name.empty() && end.back().icon.empty());
  // end[1] is the divider that was there before; the new one needs an id of its own.
  EXPECT_NE(end.back().id, end[1].id);
  // The index names the entry the divider goes below: 0 puts it after A, 2 after B. Without an
  // index it goes to the end.
  EXPECT_EQ(names(pages::with_divider(list, 0)), "A--B");
  EXPECT_EQ(names(pages::with_divider(list, 2)), "A-B-");
}

TEST(Pages, MoveUpAndDownAcrossDividers) {
  const std::vector<model::Page> list = list_of("A-B");
  EXPECT_FALSE(pages::can_move_up(0));
  EXPECT_TRUE(pages::can_move_up(1));
  EXPECT_TRUE(pages::can_move_down(list, 1));
  // Moving down needs the list, since the last index depends on its length; moving up depends on
  // the index alone.
  EXPECT_FALSE(pages::can_move_down(list, 2));
  // "Move up" on the page right below a divider puts it above the divider.
  auto up = pages::swapped(list, 2, 1);
  ASSERT_TRUE(up);
  EXPECT_EQ(names(*up), "AB-");
  auto down = pages::swapped(list, 1, 2);
  ASSERT_TRUE(down);
  EXPECT_EQ(names(*down), "AB-");
  // Index 3 is past the end of three entries, so there is no result.
  EXPECT_FALSE(pages::swapped(list, 2, 3));
}

TEST(Pages, TheLastContentPageCannotBeDeleted) {
  EXPECT_FALSE(pages::can_delete_page(list_of("A")));
  // Three entries but one content page: dividers don't count towards what must remain.
  EXPECT_FALSE(pages::can_delete_page(list_of("A--")));
  EXPECT_TRUE(pages::can_delete_page(list_of("A-B")));
}

TEST(Pages, RenameTrimsAndIgnoresEmptyOrUnchangedNames) {
  const std::vector<model::Page> list = list_of("A-B");
  // The page is found by id and a whole new list returned, with the other entries as they were.
  auto out = pages::renamed(list, "B", "  Home \t");
  ASSERT_TRUE(out);
  EXPECT_EQ((*out)[2].name, "Home");
  EXPECT_EQ((*out)[0], list[0]);
  EXPECT_FALSE(pages::renamed(list, "B", "   "));
  EXPECT_FALSE(pages::renamed(list, "B", ""));
  // Trimming comes before the comparison, so " B " equals the present name and counts as
  // unchanged.
  EXPECT_FALSE(pages::renamed(list, "B", " B "));
  EXPECT_FALSE(pages::renamed(list, "gone", "Home"));

  using pages::RenameStep;
  EXPECT_EQ(pages::rename_step(false, true, false, false), RenameStep::GoOn);
  EXPECT_EQ(pages::rename_step(true, true, false, false), RenameStep::Cancel);
  EXPECT_EQ(pages::rename_step(true, false, true, false), RenameStep::Cancel);
  EXPECT_EQ(pages::rename_step(true, false, false, false), RenameStep::GoOn);  // Escape meant for something else
  // The third flag commits by itself, yet with Escape, the first flag, it cancels above. Escape
  // therefore has to be decided first, or leaving the field with it would save the name.
  EXPECT_EQ(pages::rename_step(false, false, true, false), RenameStep::Commit);
  EXPECT_EQ(pages::rename_step(false, true, false, true), RenameStep::Commit);
}

TEST(Pages, IconsAreStoredAsTheirEmoji) {
  const std::vector<model::Page> list = list_of("AB");
  auto out = pages::with_icon(list, 1, "\U0001F3A8");
  ASSERT_TRUE(out);
  EXPECT_EQ((*out)[1].icon, "\U0001F3A8");
  EXPECT_EQ((*out)[0].icon, "");
  // Icons are set by index, and 2 is past the end of two pages.
  EXPECT_FALSE(pages::with_icon(list, 2, "\U0001F3A8"));
}

TEST(Pages, DropPointAndIndicator) {
  // Rows of 30, 12 and 30 points from y = 100.
  const std::vector<app::Rect> rows = {{0, 100, 200, 130}, {0, 130, 200, 142}, {0, 142, 200, 172}};
  // The gap changes just past each row's middle: 115, 136 and 157. At 115 the gap is still 0, at
  // 116 it is 1. Above the list it is 0, and below it the number of rows.
  const std::pair<float, size_t> points[] = {{90, 0}, {115, 0}, {116, 1}, {136, 1}, {137, 2}, {158, 3}, {400, 3}};
  for (auto [y, want] : points) EXPECT_EQ(pages::insertion_point(rows, y), want) << y;
  EXPECT_EQ(pages::drop_line(rows, 0), 100.0f);
  EXPECT_EQ(pages::drop_line(rows, 2), 142.0f);
  // Gap 3 has no row below it, so the line stands at the last row's bottom edge instead of a row's
  // top.
  EXPECT_EQ(pages::drop_line(rows, 3), 172.0f);
  EXPECT_FALSE(pages::moves(1, 1));
  EXPECT_FALSE(pages::moves(1, 2));
  EXPECT_TRUE(pages::moves(1, 0));
  EXPECT_TRUE(pages::moves(1, 3));
}

TEST(Pages, RowHighlightAndName) {
  EXPECT_TRUE(pages::highlighted(true, false, false, false));
  EXPECT_TRUE(pages::highlighted(false, false, false, true));
  EXPECT_FALSE(pages::highlighted(false, false, false, false));
  // The second flag does not light a row by itself; it takes the third or fourth beside it.
  EXPECT_TRUE(pages::highlighted(false, true, true, false));
  EXPECT_TRUE(pages::highlighted(false, true, false, true));
  EXPECT_FALSE(pages::highlighted(false, true, false, false));

  EXPECT_EQ(pages::shown_name("Components", 200.0f), "Components");
  EXPECT_EQ(pages::shown_name("Components", 49.0f), "Compon…");  // 7 characters
  EXPECT_EQ(pages::shown_name("Components", 10.0f), "Com…");     // never fewer than 4
  // "Home" is just the minimum of four characters, so it stays whole even when the width is
  // negative.
  EXPECT_EQ(pages::shown_name("Home", -5.0f), "Home");
  EXPECT_EQ(pages::shown_name("", 100.0f), "");
}

}  // namespace

/*
 * Builds edited copies of a page list and answers the small questions its drawing asks, such as
 * where a drag lands. An edit leaves its input untouched, and one that would change nothing or has
 * a bad index or id mostly gives nullopt, so the caller has nothing to send. During a drag,
 * insertion_point turns the pointer height into a slot, moves tells whether that slot changes
 * anything, drop_line places the indicator and reorder takes the same slot. Slots count positions
 * before the dragged entry is taken out.
 */
#include "panels/pages.h"

#include <algorithm>
#include <cmath>

#include "app/tabs.h"
#include "util/text.h"

namespace pages {

std::optional<std::vector<model::Page>> reorder(const std::vector<model::Page>& list, size_t from, size_t to) {
  if (to > list.size() || to == from + 1 || from >= list.size() || to == from) return std::nullopt;
  std::vector<model::Page> out = list;
  model::Page moved = std::move(out[from]);
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(from));
  // Taking the entry out shifts every later slot down by one. Moving B in A, B, C, D from 1 to 3
  // leaves A, C, D, so the slot becomes 2 and the result is A, C, B, D.
  if (from < to) --to;
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
  return out;
}

size_t content_pages(const std::vector<model::Page>& list) {
  return static_cast<size_t>(std::count_if(list.begin(), list.end(), [](const model::Page& p) { return !p.divider; }));
}

std::pair<std::vector<model::Page>, model::Page> with_new_page(const std::vector<model::Page>& list) {
  model::Page page = model::Page::make("Page " + std::to_string(content_pages(list) + 1), "\U0001F4C4");
  std::vector<model::Page> out = list;
  // Copied into the list before it is moved out, so the returned page has the same id as the last
  // entry.
  out.push_back(page);
  return {std::move(out), std::move(page)};
}

std::vector<model::Page> with_divider(const std::vector<model::Page>& list, std::optional<size_t> after) {
  std::vector<model::Page> out = list;
  // An index past the end is clamped: after = 5 in a list of three inserts at 3.
  const size_t at = after ? std::min(*after + 1, out.size()) : out.size();
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), model::Page::make_divider());
  return out;
}

bool can_move_up(size_t index) { return index > 0; }

bool can_move_down(const std::vector<model::Page>& list, size_t index) { return index + 1 < list.size(); }

std::optional<std::vector<model::Page>> swapped(const std::vector<model::Page>& list, size_t a, size_t b) {
  if (a >= list.size() || b >= list.size() || a == b) return std::nullopt;
  std::vector<model::Page> out = list;
  std::swap(out[a], out[b]);
  return out;
}

bool can_delete_page(const std::vector<model::Page>& list) { return content_pages(list) >= 2; }

std::optional<std::vector<model::Page>> renamed(const std::vector<model::Page>& list, std::string_view page_id,
                                                std::string_view text) {
  const std::string_view name = util::trim(text);
  auto it = std::find_if(list.begin(), list.end(), [&](const model::Page& p) { return p.id == page_id; });
  if (name.empty() || it == list.end() || it->name == name) return std::nullopt;
  std::vector<model::Page> out = list;
  // The iterator points into the input, so its offset picks the same entry in the copy.
  out[static_cast<size_t>(it - list.begin())].name = std::string(name);
  return out;
}

std::optional<std::vector<model::Page>> with_icon(const std::vector<model::Page>& list, size_t index,
                                                  std::string_view emoji) {
  if (index >= list.size()) return std::nullopt;
  std::vector<model::Page> out = list;
  out[index].icon = std::string(emoji);
  return out;
}

RenameStep rename_step(bool escape, bool focused, bool lost_focus, bool ok_clicked) {
  // Tested before the commit, because losing the keys alone would commit the text that Escape
  // throws away.
  if (escape && (focused || lost_focus)) return RenameStep::Cancel;
  if (ok_clicked || lost_focus) return RenameStep::Commit;
  return RenameStep::GoOn;
}

// With rows at 0 to 30 and 30 to 60, y = 40 lies below the centre 15 but not below 45, giving slot
// 1.
size_t insertion_point(const std::vector<app::Rect>& rows, float y) {
  return static_cast<size_t>(
      std::count_if(rows.begin(), rows.end(), [&](const app::Rect& r) { return y > (r.y0 + r.y1) * 0.5f; }));
}

float drop_line(const std::vector<app::Rect>& rows, size_t to) {
  return to < rows.size() ? rows[to].y0 : rows.back().y1;
}

// The slots just before and just after an entry both leave it in place, the same test reorder
// makes.
bool moves(size_t from, size_t to) { return to != from && to != from + 1; }

bool highlighted(bool drag_starts_here, bool dragging, bool is_dragged, bool is_current) {
  if (drag_starts_here) return true;
  if (dragging) return is_dragged || is_current;
  return is_current;
}

std::string shown_name(std::string_view name, float budget) {
  // A budget of 50 points gives floor(7.14), so 7 characters.
  const int n = budget < 0.0f ? 0 : static_cast<int>(std::floor(budget / 7.0f));
  return tabs::elide(name, n);
}

}  // namespace pages

#pragma once
// The pages section of the left panel: what a click on the page list asks for, worked out
// apart from the drawing. The section never changes the workspace; each frame it chooses at
// most one PageAction, which the left panel carries out through the edit pipeline once the
// list is drawn.
#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/geometry.h"
#include "model/records.h"

namespace pages {

// The one choice of a frame; a later choice in the same frame replaces an earlier one.
struct PageAction {
  // Show this page on the canvas.
  struct Open {
    std::string page_id;
    bool operator==(const Open&) const = default;
  };
  // Replace the file's page list (one set_pages operation).
  struct SetPages {
    std::vector<model::Page> pages;
    bool operator==(const SetPages&) const = default;
  };
  // Remove a page or a divider (one delete_page operation).
  struct Delete {
    std::string page_id;
    bool operator==(const Delete&) const = default;
  };
  std::variant<Open, SetPages, Delete> what;
  bool operator==(const PageAction&) const = default;
};

// Row heights of the list, in points.
inline constexpr float kDividerRow = 12.0f;
inline constexpr float kPageRow = 30.0f;
inline constexpr float kRenameRow = 26.0f;

// The list with the entry at `from` moved to the insertion point `to` (0 to the number of
// entries); none when nothing would change or the indices no longer fit the list.
std::optional<std::vector<model::Page>> reorder(const std::vector<model::Page>& list, size_t from, size_t to);

// How many entries are content pages (not dividers).
size_t content_pages(const std::vector<model::Page>& list);

// "Add page": a new content page "Page {n}" (n = content pages + 1) with the icon "📄",
// appended after every entry. Returns the list and the new page.
std::pair<std::vector<model::Page>, model::Page> with_new_page(const std::vector<model::Page>& list);

// A new divider at the end of the list, or right after the entry at `after`.
std::vector<model::Page> with_divider(const std::vector<model::Page>& list, std::optional<size_t> after = {});

// "Move up" is possible on every entry but the first, "Move down" on every entry but the last.
bool can_move_up(size_t index);
bool can_move_down(const std::vector<model::Page>& list, size_t index);
// The list with the entries at `a` and `b` swapped; none when either is out of range.
std::optional<std::vector<model::Page>> swapped(const std::vector<model::Page>& list, size_t a, size_t b);

// "Delete page" is offered only while the file keeps another content page.
bool can_delete_page(const std::vector<model::Page>& list);

// The list after renaming `page_id` to `text` trimmed of white space; none when the trimmed
// text is empty, equals the current name, or no entry has the id.
std::optional<std::vector<model::Page>> renamed(const std::vector<model::Page>& list, std::string_view page_id,
                                                std::string_view text);

// The list with the entry at `index` given the icon `emoji`; none when the index is out of
// range.
std::optional<std::vector<model::Page>> with_icon(const std::vector<model::Page>& list, size_t index,
                                                  std::string_view emoji);

// What a frame of the rename field decides.
enum class RenameStep : uint8_t { GoOn, Cancel, Commit };
// Escape while the field has the keys (or as it loses them) cancels; "OK" or losing the keys
// (Enter, a click elsewhere) commits.
RenameStep rename_step(bool escape, bool focused, bool lost_focus, bool ok_clicked);

// Drag and drop: the insertion point for a pointer at height y, counted as the rows whose
// vertical centre lies above it.
size_t insertion_point(const std::vector<app::Rect>& rows, float y);
// The height of the drop line for the insertion point `to` (the top of row `to`, or the
// bottom of the last row). Rows must not be empty.
float drop_line(const std::vector<app::Rect>& rows, size_t to);
// Whether dropping at `to` would move the entry at `from` (the indicator shows only then).
bool moves(size_t from, size_t to);

// A page row's highlight: drawn fully for the dragged row and the current page while a drag
// runs, for a row whose drag starts now, and for the current page otherwise.
bool highlighted(bool drag_starts_here, bool dragging, bool is_dragged, bool is_current);

// The "Move up" and "Move down" entries of an entry's menu; a click fills `action`.
void order_buttons(const std::vector<model::Page>& list, size_t index, std::optional<PageAction>& action);

// The page name as the row shows it within `budget` points: tabs::elide to floor(budget / 7)
// characters (0 when the budget is negative).
std::string shown_name(std::string_view name, float budget);

}  // namespace pages

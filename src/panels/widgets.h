#pragma once
// The inspector's small widgets: a labelled number field, a segmented control, a frame around
// text fields, a section title with an add button, and the colour rows. Each draws into the
// current ImGui window and changes the value it is given in place; whether a change becomes
// an edit is the caller's business (the Design tab compares the whole node after the frame).
//
// A widget never writes a value back just because it showed it: a stored value outside a
// field's range is shown clamped, and only the person's own change replaces it. So looking
// at a node never edits it.
//
// The pure parts (label widths, segment geometry, the hex texts) stand apart so they can be
// tested without a window.
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/geometry.h"

namespace app {

// ---- colours of the widgets (light / dark) ----
namespace field_colors {
ImU32 background();
ImU32 selected();
ImU32 selected_text();
ImU32 hovered_text();
ImU32 muted();
ImU32 faint();
ImU32 value();
}  // namespace field_colors

// ---- pure parts ----

// An address cut into the lines it is shown on, each at most `max_width` wide as `width`
// measures it where that can be: lines break only after a "/", so a host or a token is never
// cut in two (a piece wider than the room has a line of its own).
std::vector<std::string> address_lines(std::string_view url, float max_width,
                                       const std::function<float(std::string_view)>& width);

// The width a number field keeps for its label: 10 for the corner icon ("radius"), else 7 per
// character, at least 10.
float label_width(std::string_view label);
// The segments of a segmented control over `area` with n options (n counted as at least 1).
std::vector<Rect> segment_rects(const Rect& area, size_t n);
// The hex text a colour row shows: the value without its leading "#", in upper case.
std::string hex_text(std::string_view value);
// What a hex field commits when it loses focus: the typed text trimmed, without leading "#",
// lower-cased behind one "#", when it is a colour of 3, 6 or 8 digits; none otherwise.
std::optional<std::string> committed_hex(std::string_view typed);
// The colour text of a colour picked in the picker (straight RGBA in 0..1): six digits when
// opaque, eight otherwise.
std::string picked_hex(const float rgba[4]);
// The colour a colour text shows as, straight RGBA in 0..1 (opaque #a0a0a0 when it does not
// parse).
void swatch_rgba(std::string_view value, float out[4]);

// ---- ImGui widgets ----

// A 30-pt field of `width` with a label and a draggable number (one unit per point; double
// click to type). The value shown is the value limited to [min, max]; `value` changes only
// when the person changes the field, and then to the field's value. True when it changed.
bool num_field(float width, std::string_view label, float& value, float min, float max, bool enabled);

// A row of segments over the full available width; a click on another option sets `value` and
// returns true. Labels starting with "icon:" draw the named icon.
bool segmented(uint8_t& value, const std::vector<std::pair<uint8_t, std::string>>& options, float height);
template <class E>
bool segmented(E& value, const std::vector<std::pair<E, std::string>>& options, float height) {
  std::vector<std::pair<uint8_t, std::string>> raw;
  for (const auto& [v, label] : options) raw.emplace_back(static_cast<uint8_t>(v), label);
  uint8_t v = static_cast<uint8_t>(value);
  const bool changed = segmented(v, raw, height);
  if (changed) value = static_cast<E>(v);
  return changed;
}

// A frame in the field colour (radius 6, margins 8 × 5) around `content`, which is handed the
// width inside the frame. Returns what the content returns.
bool field_frame(const std::function<bool(float inner_width)>& content);

// A section title with, when `offer_add`, a "+" at the row's end that sets `target` to
// `add_color` (tooltip "Add {title in lower case}"). True when "+" was clicked.
bool section_add(std::string_view title, bool offer_add, std::optional<std::string>& target,
                 std::string_view add_color);

// A colour row: swatch with the picker, hex field, trailing text and a "−" remove button.
// Nothing shows for none. `label` only tells the rows apart.
void paint_row(std::string_view label, std::optional<std::string>& value, std::optional<std::string> trailing,
               bool removable);
// The stroke's colour row and, while it stays set, its "Width" field (0 to 40).
void paint_row_width(std::optional<std::string>& value, float& width);

// A single-line field that commits on blur: shows `shown` until it takes the keys, keeps what
// is typed while it has them, and hands the typed text back once when it lets go, with every
// character the person did not touch as it was (see app::input_text).
std::optional<std::string> blur_text(const char* id, const std::string& shown, float width, bool frameless = true);

// Where the last frame's widgets were, by name, while a test asks for it (null otherwise):
// tests press and drag the panel's controls where they are drawn.
using WidgetLog = std::vector<std::pair<std::string, Rect>>;
inline WidgetLog* widget_log = nullptr;
// Notes the last item's rectangle under `name` when a test listens.
void log_item(std::string_view name);

// A 1-pt line through a 7-pt band across `width`, in the border colour.
void divider(float width);

// A badge like app::badge on the line of the item drawn just before it, centred on that item's
// height rather than hung from the line's top.
void badge_beside(std::string_view text, ImU32 text_color, ImU32 fill);

}  // namespace app

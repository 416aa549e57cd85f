/*
 * Draws the inspector's fields and rows by painting on the window's draw list at absolute
 * positions and laying ImGui items over the painting. The larger widgets then put the cursor back
 * at their start and submit one Dummy of their full size, so the layout sees a single block
 * however many items were placed inside. In a colour row the stored text goes out through hex_text
 * and swatch_rgba and comes back through committed_hex or picked_hex. Two things outlive a call:
 * the text being typed in a blur_text field, and the widget log, which log_item fills from the
 * last submitted item.
 */
#include "panels/widgets.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "app/paint.h"
#include "app/widgets.h"
#include "theme/theme.h"
#include "util/color.h"
#include "util/text.h"

namespace app {

namespace field_colors {
ImU32 background() { return theme::pick(theme::rgb(0xf1f2f1), theme::rgb(0x0f1110)); }
ImU32 selected() { return theme::pick(theme::rgb(0xe3e5e4), theme::rgb(0x252928)); }
ImU32 selected_text() { return theme::pick(theme::rgb(0x0e1211), theme::rgb(0xf1f3f2)); }
ImU32 hovered_text() { return theme::pick(theme::rgb(0x1c1e1d), theme::rgb(0xe6e8e7)); }
// muted and faint hold the same two greys in opposite order, so muted stands out more from the
// background in both themes.
ImU32 muted() { return theme::pick(theme::rgb(0x6b716e), theme::rgb(0x8a908d)); }
ImU32 faint() { return theme::pick(theme::rgb(0x8a908d), theme::rgb(0x6b716e)); }
ImU32 value() { return theme::pick(theme::rgb(0x3a403d), theme::rgb(0xc9cdcb)); }
}  // namespace field_colors

namespace {

namespace fc = field_colors;

// A colour as the current style shows it: faded inside a disabled group.
ImU32 shown(ImU32 c) { return ImGui::GetColorU32(c); }

// Leaves out the style's alpha on purpose: ImGui applies it when it draws with a pushed style
// colour, so a colour passed through shown first would fade twice in a disabled group.
ImVec4 vec(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

// The text a field keeps while it has the keys, with the field and the context it belongs to
// (main thread only, like everything of the window).
struct Typing {
  ImGuiContext* ctx = nullptr;
  ImGuiID id = 0;
  std::string text;
};
// All blur_text fields share this one slot; the id and context stored with the text tell a field
// whether it is its own.
std::optional<Typing>& typing() {
  static std::optional<Typing> t;
  return t;
}

// The printf form that shows at most two decimals and none that are zero.
const char* number_format(float v) {
  // Tests whole numbers first, then tenths: 12 gives "%.0f", 12.5 gives "%.1f" and 12.25 gives
  // "%.2f".
  const double d = static_cast<double>(v);
  if (std::nearbyint(d) == d) return "%.0f";
  if (std::nearbyint(d * 10.0) == d * 10.0) return "%.1f";
  return "%.2f";
}

// Draws content inside a filled, rounded frame with the given margins, over the available
// width; the background goes under the content once its height is known.
template <class F>
auto framed(ImVec2 pad, float radius, F&& content) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  // Channel 1 takes the content and channel 0 the background, and the merge puts channel 0
  // underneath. ImGui does not nest such splits, so the content must not split this draw list's
  // channels itself.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + pad.x, start.y + pad.y));
  ImGui::BeginGroup();
  // The content must return a value, since its result is stored here and handed on; a void
  // callable does not compile.
  auto result = content(std::max(1.0f, width - 2.0f * pad.x));
  ImGui::EndGroup();
  // The inner max keeps both margins even if the content drew nothing. With a margin of 5 and
  // content 20 high, the frame ends 30 below its start.
  const float y1 = std::max(ImGui::GetItemRectMax().y, start.y + pad.y) + pad.y;
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(start, ImVec2(start.x + width, y1), shown(fc::background()), radius);
  dl->ChannelsMerge();
  // The content moved the cursor by its own items, without the margins; going back and submitting
  // the whole frame makes the next widget start below the frame's lower edge.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, y1 - start.y));
  return result;
}

// A clickable text of `size` at `pos` with an optional tooltip; true when clicked.
bool text_button(const char* id, ImVec2 pos, float size, ImU32 color, std::string_view text,
                 std::string_view tooltip) {
  const ImVec2 s = text_size(size, text);
  ImGui::SetCursorScreenPos(pos);
  // InvisibleButton asserts on a zero size, so an empty text still gets a button of 1 by 1.
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(1.0f, s.x), std::max(1.0f, s.y)));
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The length is passed along because a string_view need not end in a null, and "%.*s" keeps a
    // percent sign in the text from being read as a format.
    if (!tooltip.empty()) ImGui::SetTooltip("%.*s", static_cast<int>(tooltip.size()), tooltip.data());
  }
  text_at(ImGui::GetWindowDrawList(), pos, size, shown(color), text);
  return clicked;
}

}  // namespace

// Reads ImGui's last item, so it has to be called after the widget it names and before any other
// item, such as the closing Dummy, is submitted.
void log_item(std::string_view name) {
  if (!widget_log) return;
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  widget_log->emplace_back(std::string(name), Rect{a.x, a.y, b.x, b.y});
}

// ---- pure parts ----

float label_width(std::string_view label) {
  if (label == "radius") return 10.0f;
  // Counts characters and not bytes, so an accented letter does not widen the label: "Width" gives
  // 35, while "X" gives 7 and is raised to 10.
  return std::max(10.0f, 7.0f * static_cast<float>(util::utf8_count(label)));
}

std::vector<Rect> segment_rects(const Rect& area, size_t n) {
  const size_t count = std::max<size_t>(n, 1);
  const float k = static_cast<float>(count);
  // Takes off a margin of 3 at both ends and a gap of 4 between neighbours, then shares out the
  // rest. An area 200 wide with 3 options gives (200 - 6 - 8) / 3 = 62, so the segments span 3 to
  // 65, 69 to 131 and 135 to 197. A very narrow area can give a negative width, which is why
  // segmented raises its button sizes to at least 1.
  const float w = (area.w() - 6.0f - 4.0f * (k - 1.0f)) / k;
  std::vector<Rect> out;
  for (size_t i = 0; i < count; ++i) {
    const float x0 = area.x0 + 3.0f + static_cast<float>(i) * (w + 4.0f);
    out.push_back(Rect{x0, area.y0 + 3.0f, x0 + w, area.y1 - 3.0f});
  }
  return out;
}

std::string hex_text(std::string_view value) {
  while (!value.empty() && value.front() == '#') value.remove_prefix(1);
  // The text is not checked to be a colour: "#ff00aa" becomes "FF00AA", and a value that does not
  // parse is shown too, with its letters a to z raised.
  std::string out(value);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::optional<std::string> committed_hex(std::string_view typed) {
  std::string_view rest = util::trim(typed);
  while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  // parse_hex forgives white space and extra "#" itself; here the digits alone must be a colour.
  if (rest.empty() || util::trim(rest).size() != rest.size()) return std::nullopt;
  // Rebuilds the text with exactly one "#" before parsing: " ##Ff8800 " ends as "#ff8800", while
  // "# ff8800" was already refused above for the space after the "#".
  const std::string candidate = "#" + std::string(rest);
  if (!util::parse_hex(candidate)) return std::nullopt;
  return util::ascii_lower(candidate);
}

std::string picked_hex(const float rgba[4]) {
  auto byte = [](float v) {
    // Clamping alone would let NaN through, and rounding NaN to an integer has no defined result,
    // so anything not finite becomes 0. Rounding to nearest also brings a byte that swatch_rgba
    // divided by 255 back to the same byte.
    const float c = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    return static_cast<uint8_t>(std::lround(c * 255.0f));
  };
  return util::to_hex(util::Rgba{byte(rgba[0]), byte(rgba[1]), byte(rgba[2]), byte(rgba[3])});
}

void swatch_rgba(std::string_view value, float out[4]) {
  // The grey stands in for display only; the stored text stays as it is until the person picks or
  // types a colour.
  const util::Rgba c = util::parse_hex(value).value_or(util::Rgba{0xa0, 0xa0, 0xa0, 255});
  out[0] = static_cast<float>(c.r) / 255.0f;
  out[1] = static_cast<float>(c.g) / 255.0f;
  out[2] = static_cast<float>(c.b) / 255.0f;
  out[3] = static_cast<float>(c.a) / 255.0f;
}

// ---- ImGui widgets ----

bool num_field(float width, std::string_view label, float& value, float min, float max, bool enabled) {
  constexpr float kHeight = 30.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  width = std::max(width, 1.0f);
  dl->AddRectFilled(p, ImVec2(p.x + width, p.y + kHeight), shown(fc::background()), 6.0f);
  const float lw = label_width(label);
  if (label == "radius") {
    const ImVec2 c(p.x + 13.0f, p.y + kHeight * 0.5f);
    dl->AddRect(ImVec2(c.x - 4.5f, c.y - 4.5f), ImVec2(c.x + 4.5f, c.y + 4.5f), shown(fc::faint()), 4.0f, 0, 1.5f);
  } else {
    const ImVec2 s = text_size(12.0f, label);
    text_at(dl, ImVec2(p.x + 8.0f, p.y + (kHeight - s.y) * 0.5f), 12.0f, shown(fc::faint()), label);
  }

  // The field shows the value within its range; the stored value is left alone unless the
  // person changes the field.
  float limited = value;
  // Written as a negated comparison so that NaN, which fails every ordered comparison, also lands
  // on min.
  if (!(limited >= min)) limited = min;
  if (limited > max) limited = max;
  float v = limited;

  // The label's width has 8 before it and 8 after it, so a "Width" label of 35 puts the number's
  // field 51 from the left edge.
  const float x0 = p.x + 16.0f + lw, x1 = p.x + width - 4.0f;
  const theme::FontId font{theme::Family::Ui, 12.0f};
  ImGui::PushFont(theme::font(font));
  // Makes the input 24 high, the field less 3 above and 3 below: a font size of 12 needs a padding
  // of 6.
  const float pad_y = std::max(0.0f, (kHeight - 6.0f - ImGui::GetFontSize()) * 0.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2.0f, pad_y));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Text, vec(fc::value()));
  ImGui::SetCursorScreenPos(ImVec2(x0, p.y + 3.0f));
  ImGui::SetNextItemWidth(std::max(1.0f, x1 - x0));
  ImGui::BeginDisabled(!enabled);
  // The label sets this "##value" apart from other fields, so two fields with the same label need
  // different ID scopes from the caller.
  ImGui::PushID(label.data(), label.data() + label.size());
  const bool touched = ImGui::DragFloat("##value", &v, 1.0f, min, max, number_format(limited),
                                        ImGuiSliderFlags_AlwaysClamp);
  if (ImGui::IsItemHovered() && !ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  log_item(label);
  ImGui::PopID();
  ImGui::EndDisabled();
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar(2);
  ImGui::PopFont();
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(width, kHeight));

  // Compares with the limited value and not the stored one, so clamping by itself never counts as
  // a change. With a stored 50 and a maximum of 40 the field shows 40 and leaves 50 alone;
  // dragging to 38 stores 38.
  if (!touched || !std::isfinite(v) || v == limited) return false;
  value = std::clamp(v, min, max);
  return true;
}

bool segmented(uint8_t& value, const std::vector<std::pair<uint8_t, std::string>>& options, float height) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const Rect area{p.x, p.y, p.x + width, p.y + height};
  dl->AddRectFilled(p, ImVec2(area.x1, area.y1), shown(fc::background()), 8.0f);
  const std::vector<Rect> rects = segment_rects(area, options.size());
  bool changed = false;
  // Bounded by both lists because segment_rects returns one rectangle even for no options; in that
  // case only the background is drawn.
  for (size_t i = 0; i < options.size() && i < rects.size(); ++i) {
    const auto& [option, label] = options[i];
    const Rect& r = rects[i];
    ImGui::SetCursorScreenPos(ImVec2(r.x0, r.y0));
    // The index keeps options with equal labels apart. Two controls in one window that have the
    // same label at the same index still need separate ID scopes from the caller.
    ImGui::PushID("seg");
    ImGui::PushID(static_cast<int>(i));
    ImGui::PushID(label.c_str());
    const bool clicked = ImGui::InvisibleButton("##segment", ImVec2(std::max(1.0f, r.w()), std::max(1.0f, r.h())));
    const bool hovered = ImGui::IsItemHovered();
    log_item("seg:" + label);
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
    // Read before a click is applied, so a newly chosen segment gets its highlight on the next
    // frame.
    const bool on = option == value;
    if (on) dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), shown(fc::selected()), 6.0f);
    const ImU32 color = shown(on ? fc::selected_text() : hovered ? fc::hovered_text() : fc::muted());
    const float cx = (r.x0 + r.x1) * 0.5f, cy = (r.y0 + r.y1) * 0.5f;
    // The part after the prefix is the icon's name, so "icon:grid" paints "grid" in a square of 15
    // around the segment's centre.
    if (std::string_view(label).starts_with("icon:")) {
      paint_icon(dl, Rect{cx - 7.5f, cy - 7.5f, cx + 7.5f, cy + 7.5f}, std::string_view(label).substr(5), color);
    } else {
      const ImVec2 s = text_size(12.0f, label);
      text_at(dl, ImVec2(std::round(cx - s.x * 0.5f), std::round(cy - s.y * 0.5f)), 12.0f, color, label);
    }
    if (clicked && !on) {
      value = option;
      changed = true;
    }
  }
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(width, height));
  return changed;
}

bool field_frame(const std::function<bool(float inner_width)>& content) {
  // The margins come off both sides: in a region 200 wide the content is told 184.
  return framed(ImVec2(8.0f, 5.0f), 6.0f, [&](float inner) { return content(inner); });
}

bool section_add(std::string_view title, bool offer_add, std::optional<std::string>& target,
                 std::string_view add_color) {
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  constexpr float kRow = 18.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const ImVec2 ts = text_size(11.0f, title);
  text_at(dl, ImVec2(p.x, p.y + std::round((kRow - ts.y) * 0.5f)), 11.0f, shown(fc::faint()), title);
  bool clicked = false;
  if (offer_add) {
    const ImVec2 ps = text_size(15.0f, "+");
    const std::string tip = "Add " + util::ascii_lower(title);
    // Every section uses the same "##add" button id, so the title is what keeps two sections'
    // buttons apart.
    ImGui::PushID(title.data(), title.data() + title.size());
    clicked = text_button("##add", ImVec2(p.x + width - ps.x - 2.0f, p.y + std::round((kRow - ps.y) * 0.5f)), 15.0f,
                          fc::muted(), "+", tip);
    ImGui::PopID();
    log_item("+" + std::string(title));
    // Replaces whatever the target holds, so the caller should offer the button only where that is
    // wanted.
    if (clicked) target = std::string(add_color);
  }
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(width, kRow));
  return clicked;
}

std::optional<std::string> blur_text(const char* id, const std::string& shown_text, float width, bool frameless) {
  // Worked out in the same ID scope for each frame's call; if the caller's scope or the id changes
  // while the person types, the stored text is no longer recognised as this field's.
  const ImGuiID gid = ImGui::GetID(id);
  std::optional<Typing>& t = typing();
  const bool mine = t && t->ctx == ImGui::GetCurrentContext() && t->id == gid;
  // While the field has the keys its own text wins over the caller's, so a change to the stored
  // value does not overwrite what is being typed.
  std::string buf = mine ? t->text : shown_text;
  if (frameless) {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    // Drops only the horizontal padding; the vertical one stays the caller's, which is how
    // paint_row sets the height of its hex field.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, ImGui::GetStyle().FramePadding.y));
  }
  ImGui::SetNextItemWidth(std::max(1.0f, width));
  input_text(id, buf);
  if (frameless) {
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(3);
  }
  // Asks about the last item, so nothing may be submitted between input_text and this line. An
  // active field saves its text for the next frame and reports nothing yet.
  if (ImGui::IsItemActive()) {
    t = Typing{ImGui::GetCurrentContext(), gid, buf};
    return std::nullopt;
  }
  if (mine) {
    // The field let go of the keys (Enter, a click elsewhere or Tab): what was typed is handed
    // back once.
    t.reset();
    // Also reached when the person entered the field and left it without typing, so callers must
    // cope with getting the shown text back unchanged.
    return buf;
  }
  return std::nullopt;
}

void paint_row(std::string_view label, std::optional<std::string>& value, std::optional<std::string> trailing,
               bool removable) {
  if (!value) return;
  const std::string hex = hex_text(*value);
  float rgba[4];
  swatch_rgba(*value, rgba);
  bool remove = false;
  ImGui::PushID(label.data(), label.data() + label.size());
  framed(ImVec2(7.0f, 3.0f), 6.0f, [&](float inner) {
    const ImVec2 row = ImGui::GetCursorScreenPos();
    const theme::FontId font{theme::Family::Ui, 12.0f};
    ImGui::PushFont(theme::font(font));
    // Makes the swatch and the hex field 16 high: with a font size of 12 the vertical padding is
    // (16 - 12) / 2 = 2.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, std::max(0.0f, (16.0f - ImGui::GetFontSize()) * 0.5f)));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 0.0f));
    const bool picked = ImGui::ColorEdit4("##swatch", rgba,
                          ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_AlphaBar |
                              ImGuiColorEditFlags_AlphaPreviewHalf | ImGuiColorEditFlags_Uint8);
    log_item("swatch:" + std::string(label));
    // rgba was filled from the stored text and is discarded after the call, so the value is
    // rewritten only in a frame where the picker reports a change.
    if (picked) value = picked_hex(rgba);
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, vec(fc::value()));
    ImGui::PushID("hex");
    ImGui::PushID(label.data(), label.data() + label.size());
    std::optional<std::string> typed = blur_text("##hex", hex, 80.0f);
    log_item("hex:" + std::string(label));
    // A text that is not a colour is dropped without a message, and the field goes back to showing
    // the stored value.
    if (typed)
      if (std::optional<std::string> c = committed_hex(*typed)) value = *c;
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
    // From the right end leftwards: the remove button, then the trailing text.
    float right = row.x + inner;
    if (removable) {
      const ImVec2 s = text_size(13.0f, "\u2212");
      // Works leftwards from the row's end: with a row 200 wide and a sign 8 wide, the button
      // starts at 190 and the trailing text ends at 182. Without a button the trailing text ends
      // at 200.
      right -= s.x + 2.0f;
      remove = text_button("##remove", ImVec2(right, row.y + std::round((16.0f - s.y) * 0.5f)), 13.0f, fc::faint(),
                           "\u2212", "Remove");
      log_item("remove:" + std::string(label));
      right -= 8.0f;
    }
    if (trailing) {
      const ImVec2 s = text_size(12.0f, *trailing);
      text_at(ImGui::GetWindowDrawList(), ImVec2(right - s.x, row.y + std::round((16.0f - s.y) * 0.5f)), 12.0f,
              shown(fc::muted()), *trailing);
    }
    // Submits the row as one item of the full inner width and 16 high, so the frame's height does
    // not depend on which of the optional parts were drawn.
    ImGui::SetCursorScreenPos(row);
    ImGui::Dummy(ImVec2(inner, 16.0f));
    return true;
  });
  ImGui::PopID();
  // Done last, so a removal wins over a colour picked or typed in the same frame.
  if (remove) value.reset();
}

void paint_row_width(std::optional<std::string>& value, float& width) {
  if (!value) return;
  paint_row("stroke", value, std::nullopt, true);
  // Checked again because paint_row may just have removed the colour; the width field then
  // disappears in the same frame, and width keeps its number.
  if (value) num_field(ImGui::GetContentRegionAvail().x, "Width", width, 0.0f, 40.0f, true);
}

void divider(float width) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // Rounded down so that the line starts on a whole coordinate: a cursor at 10.4 gives a line from
  // 13 to 14.
  const float y = std::floor(p.y + 3.0f);
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(p.x, y), ImVec2(p.x + width, y + 1.0f),
                                            shown(theme::pick(theme::rgb(0xe3e5e4), theme::rgb(0x232625))));
  ImGui::Dummy(ImVec2(width, 7.0f));
}

std::vector<std::string> address_lines(std::string_view url, float max_width,
                                       const std::function<float(std::string_view)>& width) {
  std::vector<std::string> lines;
  std::string line;
  size_t start = 0;
  while (start < url.size()) {
    const size_t slash = url.find('/', start);
    const size_t end = slash == std::string_view::npos ? url.size() : slash + 1;
    const std::string_view piece = url.substr(start, end - start);
    // Measures the line with the next piece added, and breaks only if something is already on the
    // line, so an oversized piece cannot cause an empty line before it. At one unit per character
    // and a limit of 6, "ab/cd/ef" gives "ab/cd/" and "ef".
    if (!line.empty() && width(line + std::string(piece)) > max_width) {
      lines.push_back(std::move(line));
      // A moved-from string has unspecified contents, so it must be cleared before more is added.
      line.clear();
    }
    line += piece;
    start = end;
  }
  // An empty address still gives one empty line, so the caller can count on at least one.
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

void badge_beside(std::string_view text, ImU32 text_color, ImU32 fill) {
  // Drawn as app::badge draws it, but on the earlier item's middle; it takes its width on the
  // line and no height, so the line stays as tall as the items it sits beside.
  constexpr float kSize = 10.5f;
  // Uses the last item's rectangle, so that item must come directly before, with the cursor
  // already on its line. For an item from 100 to 120 and a text 10 high, the middle is 110 and the
  // badge runs from 104 to 116.
  const float mid = (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f;
  const ImVec2 t = app::text_size(kSize, text);
  const ImVec2 at(ImGui::GetCursorScreenPos().x, std::round(mid - (t.y + 2.0f) * 0.5f));
  const ImVec2 end(at.x + t.x + 10.0f, at.y + t.y + 2.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(at, end, fill, 4.0f);
  app::text_at(dl, ImVec2(at.x + 5.0f, at.y + 1.0f), kSize, text_color, text);
  ImGui::Dummy(ImVec2(end.x - at.x, 0.0f));
}

}  // namespace app

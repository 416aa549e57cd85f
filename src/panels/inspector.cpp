// The inspector on the right of the editor: the tab row, then one scrolling body with the
// agent's card and the chosen tab. The Design tab shows the file when nothing is selected,
// every property of one selected node, or the actions on several.
//
// The bodies edit copies taken from the workspace this frame; a copy that differs at the end
// of the frame goes out through the one edit pipeline (undo, sync, the agents' warning).
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/paint.h"
#include "app/widgets.h"
#include "html/export.h"
#include "util/number.h"
#include "panels/design.h"
#include "panels/slots.h"
#include "panels/widgets.h"
#include "theme/theme.h"

namespace app {
namespace {

using panels::Context;

ImU32 value_color() { return field_colors::value(); }
ImU32 hover_row() { return theme::pick(theme::rgb(0xeceeed), theme::rgb(0x1f2321)); }

// A line of text at `size` in `color`, as an item of the layout.
void label(std::string_view text, float size, ImU32 color) {
  ImGui::PushFont(theme::font(theme::FontId{theme::Family::Ui, size}));
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(color));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// The interface font at `size` for the widgets that follow, until the scope ends.
struct Font {
  explicit Font(float size) { ImGui::PushFont(theme::font(theme::FontId{theme::Family::Ui, size})); }
  ~Font() { ImGui::PopFont(); }
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
};

void tooltip(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// A row of buttons that wraps to the next line when the next one would not fit; gap 6.
class ButtonRow {
 public:
  explicit ButtonRow(float width) : width_(width) {}
  bool operator()(const char* text, bool enabled = true) {
    const ImGuiStyle& st = ImGui::GetStyle();
    const float w = ImGui::CalcTextSize(text).x + st.FramePadding.x * 2.0f;
    if (used_ > 0.0f && used_ + 6.0f + w > width_) {
      used_ = 0.0f;
    } else if (used_ > 0.0f) {
      ImGui::SameLine(0.0f, 6.0f);
      used_ += 6.0f;
    }
    used_ += w;
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(text);
    log_item(text);
    ImGui::EndDisabled();
    return clicked;
  }

 private:
  float width_;
  float used_ = 0.0f;
};

// A checkbox with a box the size of its 12-pt label.
bool check(const char* text, bool* value) {
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3.0f, 3.0f));
  const bool changed = ImGui::Checkbox(text, value);
  ImGui::PopStyleVar();
  log_item(text);
  return changed;
}

enum class Action { None, Front, Back, Duplicate, Delete };

// The header of one node: the kind's mark, the name field and the kind's label.
void header(model::Node& n) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImU32 muted = ImGui::GetColorU32(field_colors::muted());
  ImGui::Dummy(ImVec2(16.0f, 24.0f));
  if (n.kind == model::NodeKind::Artboard) {
    const ImVec2 s = text_size(13.0f, "#");
    text_at(dl, ImVec2(std::round(p.x + (16.0f - s.x) * 0.5f), std::round(p.y + (24.0f - s.y) * 0.5f)), 13.0f, muted,
            "#");
  } else {
    paint_icon(dl, Rect{p.x + 1.0f, p.y + 5.0f, p.x + 15.0f, p.y + 19.0f}, panels::kind_icon(n.kind), muted);
  }
  const std::string_view kind = panels::kind_label(n.kind);
  const ImVec2 ks = text_size(11.0f, kind);
  ImGui::SameLine(0.0f, 6.0f);
  {
    Font f(13.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(theme::pick(theme::rgb(0x1c1e1d), theme::rgb(0xe6e8e7))));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2.0f, std::max(0.0f, (24.0f - ImGui::GetFontSize()) * 0.5f)));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::SetNextItemWidth(std::max(1.0f, width - 22.0f - ks.x - 12.0f));
    theme::want_glyphs(n.name);
    input_text("##name", n.name);
    log_item("name");
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
  }
  text_at(dl, ImVec2(p.x + width - ks.x, std::round(p.y + (24.0f - ks.y) * 0.5f)), 11.0f,
          ImGui::GetColorU32(field_colors::faint()), kind);
}

void position_and_size(const model::Node& ref, model::Node& n, const panels::Controls& ctl, float half) {
  section("POSITION AND SIZE");
  num_field(half, "X", n.x, -100000.0f, 100000.0f, true);
  ImGui::SameLine();
  num_field(half, "Y", n.y, -100000.0f, 100000.0f, true);
  num_field(half, "W", n.w, 1.0f, 20000.0f, ctl.w_enabled);
  ImGui::SameLine();
  num_field(half, "H", n.h, 1.0f, 20000.0f, ctl.h_enabled);
  num_field(half, "radius", n.style.radius, 0.0f, 9999.0f, ctl.radius_enabled);
  tooltip("Corner radius");
  ImGui::SameLine();
  // The field shows whole percents; only the person's change is written, so a stored 0.333
  // stays as it is while it is merely looked at.
  float percent = panels::shown_percent(ref.style.opacity);
  if (num_field(half, "%", percent, 0.0f, 100.0f, true)) n.style.opacity = std::clamp(percent / 100.0f, 0.0f, 1.0f);
  tooltip("Opacity");
  Font f(12.0f);
  if (ctl.sizing) {
    if (check("Fill width", &n.style.fill_width) && n.style.fill_width) n.style.hug_width = false;
    ImGui::SameLine();
    if (check("Hug", &n.style.hug_width) && n.style.hug_width) n.style.fill_width = false;
    ImGui::SameLine();
    check("Hug height", &n.style.hug_height);
  }
  if (ctl.absolute) check("Ignore auto layout (absolute)", &n.style.absolute);
}

void layout_section(model::Node& n, float half, float width) {
  using L = model::Layout;
  using A = model::Align;
  section("LAYOUT");
  segmented(n.style.layout, std::vector<std::pair<L, std::string>>{{L::Free, "icon:free"}, {L::Column, "icon:col"},
                                                                    {L::Row, "icon:row"}},
            30.0f);
  if (n.style.layout != L::Free) {
    num_field(half, "Gap", n.style.gap, 0.0f, 400.0f, true);
    ImGui::SameLine();
    num_field(half, "Pad", n.style.padding, 0.0f, 400.0f, true);
    segmented(n.style.align_items,
              std::vector<std::pair<A, std::string>>{{A::Start, "Start"}, {A::Center, "Center"}, {A::End, "End"}}, 28.0f);
  } else {
    num_field(half, "Pad", n.style.padding, 0.0f, 400.0f, true);
  }
  divider(width);
}

void text_section(App& a, model::Node& n, float half) {
  using A = model::Align;
  section("TEXT");
  field_frame([&](float inner) {
    Font f(12.5f);
    // The field takes the keys in the next frame; its caret then goes to the end of the text.
    static bool caret_to_end = false;
    if (a.focus_text == n.id) {
      a.focus_text.reset();
      // A disabled field (a file that may only be viewed) takes no keys: the toolkit would
      // give a greyed field the focus it is asked for, so it is not asked, and the canvas
      // keeps the keyboard.
      if (!(ImGui::GetCurrentContext()->CurrentItemFlags & ImGuiItemFlags_Disabled)) {
        ImGui::SetKeyboardFocusHere();
        caret_to_end = true;
      }
    }
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    theme::want_glyphs(n.text);
    const bool changed = input_text_multiline(
        "##text", n.text, ImVec2(inner, ImGui::GetTextLineHeight() * 3.0f + 2.0f), ImGuiInputTextFlags_CallbackAlways,
        [](ImGuiInputTextCallbackData* data) {
          if (caret_to_end) {
            data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
            caret_to_end = false;
          }
          return 0;
        });
    log_item("text");
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    return changed;
  });
  num_field(half, "Size", n.style.font_size, 6.0f, 400.0f, true);
  ImGui::SameLine();
  {
    Font f(12.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(8.0f, std::max(0.0f, (30.0f - ImGui::GetFontSize()) * 0.5f)));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImGui::ColorConvertU32ToFloat4(field_colors::background()));
    ImGui::SetNextItemWidth(std::max(1.0f, half - 4.0f));
    const std::string face(panels::weight_name(n.style.font_weight));
    const bool open = ImGui::BeginCombo("##weight", face.c_str());
    log_item("weight:" + face);
    if (open) {
      for (const panels::Weight& w : panels::kWeights) {
        const std::string name(w.name);
        if (ImGui::Selectable(name.c_str(), n.style.font_weight == w.value)) n.style.font_weight = w.value;
      }
      ImGui::EndCombo();
    }
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
  }
  segmented(n.style.text_align,
            std::vector<std::pair<A, std::string>>{{A::Start, "Left"}, {A::Center, "Center"}, {A::End, "Right"}}, 28.0f);
  std::optional<std::string> color = n.style.color;
  paint_row("Text colour", color, std::nullopt, false);
  if (color) n.style.color = *color;
}

// One selected node: every property, the actions, then the export section and the row for
// agents.
void one_node(App& a, hub::Hub& h, const Context& c, const model::Node& ref) {
  const model::File& file = *c.file;
  model::Node n = ref;
  const panels::Controls ctl = panels::controls(file, ref);
  const float width = ImGui::GetContentRegionAvail().x;
  const float half = (width - 8.0f) / 2.0f;
  Action action = Action::None;

  // The node's id scopes its fields, so a field left after the selection moved on still
  // belongs to the node it was typed for.
  ImGui::PushID(ref.id.c_str());
  ImGui::BeginDisabled(!c.editable);
  header(n);
  // The line's room is kept before the first edit, so that the edit does not move every field
  // below it from under the pointer.
  if (!ref.updated_by.empty())
    label("Last edit by " + ref.updated_by, 11.0f, field_colors::faint());
  else
    ImGui::Dummy(ImVec2(0.0f, theme::font(theme::FontId{theme::Family::Ui, 11.0f})->FontSize));
  divider(width);
  position_and_size(ref, n, ctl, half);
  if (ctl.layout) {
    layout_section(n, half, width);
  } else {
    divider(width);
    if (ctl.text) text_section(a, n, half);
  }
  if (ctl.fill) {
    section_add("FILL", !n.style.fill && c.editable, n.style.fill, "#d9d9d9");
    const std::string percent = util::f32_text(panels::shown_percent(n.style.opacity)) + "%";
    paint_row("Fill", n.style.fill, percent, true);
  }
  section_add("STROKE", !n.style.stroke && c.editable, n.style.stroke, "#4c8dff");
  paint_row_width(n.style.stroke, n.style.stroke_width);
  {
    Font f(12.0f);
    check("Visible", &n.visible);
    ImGui::SameLine();
    check("Locked", &n.locked);
    ButtonRow row(width);
    if (row("To front")) action = Action::Front;
    if (row("To back")) action = Action::Back;
    if (row("Duplicate")) action = Action::Duplicate;
    if (row("Delete")) action = Action::Delete;
  }
  ImGui::EndDisabled();
  ImGui::PopID();

  panels::settle(ref, n);
  if (std::optional<panels::Submission> s = panels::node_edit(file.id, ref, n, c.editable))
    a.submit_merging(h, std::move(s->op), std::move(s->key));
  if (c.editable) {
    switch (action) {
      case Action::Front: a.submit_merging(h, ops::ReorderNode{file.id, ref.id, true}, std::nullopt); break;
      case Action::Back: a.submit_merging(h, ops::ReorderNode{file.id, ref.id, false}, std::nullopt); break;
      case Action::Duplicate: a.duplicate_selection(h); break;
      case Action::Delete: a.delete_selection(h); break;
      case Action::None: break;
    }
  }
  divider(width);
  panels::export_section(a, h, file, &ref);
  panels::copy_for_agent(a, h, file);
}

void several_nodes(App& a, hub::Hub& h, const Context& c) {
  section(std::to_string(c.selected.size()) + " LAYERS SELECTED");
  {
    Font f(12.0f);
    ButtonRow row(ImGui::GetContentRegionAvail().x);
    if (row("Duplicate", c.editable) && c.editable) a.duplicate_selection(h);
    if (row("Delete", c.editable) && c.editable) a.delete_selection(h);
  }
  panels::copy_for_agent(a, h, *c.file);
}

// The file section: name, counts, the artboards of the page on show and the whole file as HTML.
void file_section(App& a, hub::Hub& h, const Context& c) {
  const model::File& file = *c.file;
  const float width = ImGui::GetContentRegionAvail().x;
  section("FILE");
  ImGui::PushID(file.id.c_str());
  ImGui::BeginDisabled(!c.editable);
  std::optional<std::string> typed;
  field_frame([&](float inner) {
    Font f(12.5f);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(theme::pick(theme::rgb(0x1c1e1d), theme::rgb(0xe6e8e7))));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 3.0f));
    typed = blur_text("##file-name", file.name, inner);
    ImGui::PopStyleVar();
    log_item("file-name");
    ImGui::PopStyleColor();
    return typed.has_value();
  });
  ImGui::EndDisabled();
  ImGui::PopID();
  if (typed && c.editable)
    if (std::optional<std::string> name = panels::renamed(*typed, file))
      a.submit_merging(h, ops::RenameFile{file.id, *name}, std::nullopt);
  label(panels::counts_line(file), 11.5f, field_colors::muted());

  section("ARTBOARDS ON THIS PAGE");
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (const model::Node* root : file.roots_on(a.page.value_or(""))) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::PushID(root->id.c_str());
    const bool clicked = ImGui::InvisibleButton("##artboard", ImVec2(std::max(1.0f, width), 24.0f));
    const bool hovered = ImGui::IsItemHovered();
    log_item("artboard:" + root->name);
    ImGui::PopID();
    if (hovered) dl->AddRectFilled(p, ImVec2(p.x + width, p.y + 24.0f), hover_row(), 5.0f);
    const std::string size = panels::size_text(root->w, root->h);
    const ImVec2 ss = text_size(11.0f, size);
    const ImVec2 ns = text_size(12.0f, root->name);
    ImGui::PushClipRect(p, ImVec2(p.x + width - ss.x - 12.0f, p.y + 24.0f), true);
    text_at(dl, ImVec2(p.x + 6.0f, std::round(p.y + (24.0f - ns.y) * 0.5f)), 12.0f, value_color(), root->name);
    ImGui::PopClipRect();
    text_at(dl, ImVec2(p.x + width - 6.0f - ss.x, std::round(p.y + (24.0f - ss.y) * 0.5f)), 11.0f,
            field_colors::muted(), size);
    if (clicked) h.selection = {root->id};
  }
  {
    Font f(12.0f);
    const bool copy = ImGui::Button("Copy whole file as HTML");
    log_item("Copy whole file as HTML");
    if (copy) {
      a.platform->set_clipboard(html::export_page(file));
      a.toast("HTML copied");
    }
  }
  divider(width);
  panels::export_section(a, h, file, nullptr);
  panels::copy_for_agent(a, h, file);
}

}  // namespace

void App::right_panel(hub::Hub& h, const Rect& area) {
  begin_area("##right", area, colors::panel(), v2(14.0f, 14.0f));
  border_line(ImGui::GetWindowDrawList(), v2(std::floor(area.x0), area.y0), v2(std::floor(area.x0) + 1.0f, area.y1));
  const model::File* file = h.open_file ? h.workspace.file(*h.open_file) : nullptr;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, v2(8.0f, 0.0f));
  segmented(panel_tab,
            std::vector<std::pair<PanelTab, std::string>>{{PanelTab::Design, "Design"},
                                                          {PanelTab::Comments, panels::comments_label(file)},
                                                          {PanelTab::Share, "Share"}},
            32.0f);
  ImGui::Dummy(v2(0.0f, 6.0f));
  ImGui::PopStyleVar();
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  ImGui::BeginChild("##body", v2(0.0f, 0.0f), false);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, v2(8.0f, 8.0f));
  if (file) panels::agent_card(*this, h, *file);
  switch (panel_tab) {
    case PanelTab::Design: design_tab(h); break;
    case PanelTab::Comments: panels::comments_tab(*this, h); break;
    case PanelTab::Share: panels::share_tab(*this, h); break;
  }
  ImGui::PopStyleVar();
  ImGui::EndChild();
  ImGui::PopStyleColor();
  end_area();
}

void App::design_tab(hub::Hub& h) {
  if (!h.open_file) {
    label("Open a file on the left.", theme::kSizes.body, field_colors::muted());
    return;
  }
  const Context c = panels::context(*this, h);
  if (!c.file) return;
  if (c.selected.empty())
    file_section(*this, h, c);
  else if (c.selected.size() == 1)
    one_node(*this, h, c, c.selected.front());
  else
    several_nodes(*this, h, c);
}

}  // namespace app

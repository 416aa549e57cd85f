/*
 * Opens and closes the plain windows that the main window's areas consist of, and puts lines and
 * text into their draw lists. Drawing and measuring text build the same font id and draw size, so
 * a measured size fits the text as drawn.
 */
#include "app/paint.h"

namespace app {

void begin_area(const char* id, const Rect& r, ImU32 fill, ImVec2 pad) {
  ImGui::SetNextWindowPos(ImVec2(r.x0, r.y0));
  ImGui::SetNextWindowSize(ImVec2(r.w(), r.h()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pad);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
  ImGui::Begin(id, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoScrollWithMouse);
  // Begin() has taken the colour and styles by now; popping them here keeps them from nested
  // windows.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
}

void end_area() { ImGui::End(); }

void border_line(ImDrawList* dl, ImVec2 a, ImVec2 b) {
  // False replaces the current clip rectangle instead of intersecting with it, which lets the line
  // reach the area's edge.
  dl->PushClipRect(a, b, false);
  dl->AddRectFilled(a, b, colors::border());
  dl->PopClipRect();
}

void text_at(ImDrawList* dl, ImVec2 pos, float size, ImU32 color, std::string_view text, theme::Family family) {
  const theme::FontId id{family, size};
  theme::want_glyphs(text);
  dl->AddText(theme::font(id), theme::draw_size(id), pos, color, text.data(), text.data() + text.size());
}

ImVec2 text_size(float size, std::string_view text, theme::Family family) {
  const theme::FontId id{family, size};
  theme::want_glyphs(text);
  // No width limit and no wrapping.
  return theme::font(id)->CalcTextSizeA(theme::draw_size(id), FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

}  // namespace app

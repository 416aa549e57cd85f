// Two small pieces for AI agents: the card of the agent changing the open file (what it works
// on, a warning when that is the selection, and following it), and the row that copies a
// reference of the selection or the page for an agent's chat, short or with the HTML.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ai/ai.h"
#include "app/app.h"
#include "app/paint.h"
#include "panels/slots.h"
#include "panels/widgets.h"
#include "theme/theme.h"

namespace panels {
namespace {

using app::v2;

ImU32 strong() { return theme::pick(theme::rgb(0x1c1e1d), theme::rgb(0xe6e8e7)); }

}  // namespace

// One shared id is enough for the stronger warning. With an empty selection the loop does not run
// and the general note is returned.
std::string agent_note(const std::vector<std::string>& selection, const ai::Work& work) {
  for (const std::string& id : selection)
    if (std::find(work.nodes.begin(), work.nodes.end(), id) != work.nodes.end())
      return "It is changing the layer you have selected – your edits there may be overwritten.";
  return "Your edits there may be overwritten until it finishes.";
}

void agent_card(app::App& a, hub::Hub& h, const model::File& file) {
  const ai::State st = ai::state(h, file);
  if (st.works.empty()) return;
  // Only the first piece of work gets a card, even when several are going on.
  const ai::Work& w = st.works.front();
  const std::string line = "Editing " + ai::describe(file, w) + ". " + agent_note(h.selection, w);
  // True only when the followed id is this very work. If another one is followed, the card offers
  // "Follow", and a press switches over to this one. The value is read once, so the label and the
  // click handling below agree within the frame.
  const bool following = a.follow && *a.follow == w.id;
  const float width = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  // The card's fill goes under its text: drawn on a channel below once the height is known.
  dl->ChannelsSplit(2);
  // Channel 1 ends up above channel 0 after the merge. Everything up to the switch back draws
  // here, and leaving the function before ChannelsMerge would leave the draw list split.
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(v2(top.x + 14.0f, top.y + 14.0f));
  // The group makes the whole content count as one item, which is how its bottom edge is measured
  // after EndGroup.
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, v2(8.0f, 6.0f));
  {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Reserves the space in the layout, because shapes drawn straight on the draw list do not move
    // the cursor.
    ImGui::Dummy(v2(18.0f, 18.0f));
    dl->AddRectFilled(p, v2(p.x + 18.0f, p.y + 18.0f), theme::pick(theme::rgb(0xdcdfdd), theme::rgb(0x2a2f2d)), 5.0f);
    ai::spark(dl, theme::rgb(0x4c8dff), p.x + 9.0f, p.y + 9.0f, 5.5f);
    ImGui::SameLine();
    const std::string title = w.name + " is working";
    const ImVec2 ts = app::text_size(13.0f, title);
    const ImVec2 q = ImGui::GetCursorScreenPos();
    // Centres the title in the 18 px row and rounds to a whole pixel to keep the glyphs sharp.
    // With text 15 px high and p.y at 100, the offset of 1.5 gives 101.5, drawn at 102.
    app::text_at(dl, v2(q.x, std::round(p.y + (18.0f - ts.y) * 0.5f)), 13.0f, strong(), title);
    ImGui::Dummy(v2(ts.x, 18.0f));
  }
  ImGui::PushFont(theme::font(theme::FontId{theme::Family::Ui, 12.0f}));
  ImGui::PushStyleColor(ImGuiCol_Text,
                        ImGui::ColorConvertU32ToFloat4(theme::pick(theme::rgb(0x5b625e), theme::rgb(0x9ba49f))));
  // The 28 is the 14 px padding on both sides, so a card 300 px wide wraps its text after 272. The
  // floor of 1 keeps the wrap point to the right of the cursor in a very narrow panel.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(1.0f, width - 28.0f));
  ImGui::TextUnformatted(line.c_str());
  app::log_item("agent-note");
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
  const ImU32 link = theme::pick(theme::rgb(0x0e1211), theme::rgb(0xf1f3f2));
  const std::string label = following ? "Following ✓" : "Follow";
  const ImVec2 ls = app::text_size(12.0f, label);
  const ImVec2 lp = ImGui::GetCursorScreenPos();
  // The button only takes the clicks; label and arrow are drawn by hand over it. The extra 16 px
  // make the arrow clickable as well, since it ends 14 px after the text. While following there is
  // no arrow and no extra width.
  const bool clicked = ImGui::InvisibleButton("##follow", v2(ls.x + (following ? 0.0f : 16.0f), ls.y));
  app::log_item("follow");
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", following ? "Stop following" : "Show the page and artboards it is changing, and keep following");
  app::text_at(dl, lp, 12.0f, link, label);
  if (!following) {
    const float x = lp.x + ls.x, y = lp.y + ls.y * 0.5f;
    dl->AddLine(v2(x + 5.0f, y), v2(x + 14.0f, y), link, 1.4f);
    dl->AddLine(v2(x + 10.0f, y - 3.5f), v2(x + 14.0f, y), link, 1.4f);
    dl->AddLine(v2(x + 10.0f, y + 3.5f), v2(x + 14.0f, y), link, 1.4f);
  }
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  // Has to be read straight after EndGroup, while the group is still the last item. The 14 px
  // match the padding at the top.
  const float bottom = ImGui::GetItemRectMax().y + 14.0f;
  // The height is known now, so the fill and border go on the lower channel and end up beneath
  // text that was drawn earlier.
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(top, v2(top.x + width, bottom), theme::pick(theme::rgb(0xeceeed), theme::rgb(0x1f2321)), 10.0f);
  dl->AddRect(top, v2(top.x + width, bottom), theme::pick(theme::rgb(0xd6d9d7), theme::rgb(0x2c312f)), 10.0f, 0, 1.0f);
  dl->ChannelsMerge();
  // Moves the cursor to the card's real bottom, padding included. The empty item that follows
  // makes the layout take in the full width and height.
  ImGui::SetCursorScreenPos(v2(top.x, bottom));
  ImGui::Dummy(v2(width, 0.0f));
  if (clicked) {
    if (following) {
      a.follow.reset();
    } else {
      a.follow = w.id;
      // Cleared on a new follow so that a key left from the one followed before does not carry
      // over.
      a.follow_key.clear();
    }
  }
}

// Both presses are only noted while drawing, and the copying happens after the whole row is laid
// out and every font and style is popped.
void copy_for_agent(app::App& a, hub::Hub& h, const model::File&) {
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::PushFont(theme::font(theme::FontId{theme::Family::W600, 12.0f}));
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(strong()));
  const ImU32 fill = theme::pick(theme::rgb(0xe3e5e4), theme::rgb(0x252928));
  ImGui::PushStyleColor(ImGuiCol_Button, ImGui::ColorConvertU32ToFloat4(fill));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 7.0f);
  const char* text = "Copy for Claude";
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // Leaves 70 px for the spacing and the "+ HTML" button: of 300 px available, this one takes 230.
  const ImVec2 size(std::max(1.0f, avail - 70.0f), 32.0f);
  // Text after ## serves as the id and is not shown, which leaves the face free for the sparkle
  // and label drawn below.
  const bool short_copy = ImGui::Button("##Copy for Claude", size);
  app::log_item("Copy for Claude");
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", "Short reference (layer or page id and file id) to paste into a chat with Claude – it reads "
                            "the rest through MCP. Cmd/Ctrl+C does the same; Cmd/Ctrl+V pastes a copy.");
  // The sparkle (10 pt across) and the label are centred as one group, 7 pt apart.
  constexpr float kSpark = 5.0f, kGap = 7.0f;
  // CalcTextSize and AddText both use the current font, so measuring and drawing must happen
  // before PopFont.
  const ImVec2 ts = ImGui::CalcTextSize(text);
  // For a label 90 px wide the group is 10 + 7 + 90 = 107 px, so in a button of 230 px it starts
  // 61.5 px in, before rounding.
  const float left = std::round(p.x + (size.x - (2.0f * kSpark + kGap + ts.x)) * 0.5f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ai::spark(dl, strong(), left + kSpark, p.y + size.y * 0.5f, kSpark);
  dl->AddText(v2(left + 2.0f * kSpark + kGap, std::round(p.y + (size.y - ts.y) * 0.5f)), strong(), text);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);
  ImGui::PopFont();
  ImGui::SameLine();
  ImGui::PushFont(theme::font(theme::FontId{theme::Family::Ui, 12.0f}));
  ImGui::PushStyleColor(ImGuiCol_Text,
                        ImGui::ColorConvertU32ToFloat4(theme::pick(theme::rgb(0x6b716e), theme::rgb(0x8a908d))));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  // Takes whatever the row has left after SameLine, but at least 60 px, so the label keeps its
  // room in a narrow panel.
  const bool long_copy = ImGui::Button("+ HTML", v2(std::max(60.0f, ImGui::GetContentRegionAvail().x), 32.0f));
  app::log_item("+ HTML");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Long version: names, link, MCP calls and the HTML");
  ImGui::PopStyleColor(2);
  ImGui::PopFont();
  if (short_copy) a.copy_reference(h, false);
  if (long_copy) a.copy_reference(h, true);
}

}  // namespace panels

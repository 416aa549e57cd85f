// The export section of the Design tab: the page on show, or the one selected layer, saved as
// SVG, PNG or PDF where the person picks in the system's save dialog, or in the window's own
// where the system has none (panels/save_dialog.h).
#include <imgui.h>

#include <cmath>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

#include "app/app.h"
#include "app/paint.h"
#include "app/widgets.h"
#include "export.h"
#include "panels/export_render.h"
#include "panels/save_dialog.h"
#include "panels/slots.h"
#include "panels/widgets.h"
#include "theme/theme.h"

namespace panels {
namespace {

using app::v2;

// Draws a drop-down and calls chosen with the index of the option clicked, in that frame only. The
// option equal to shown is marked as current, so the caller must spell both alike: "2x" marks an
// entry, "1.5x" would mark none.
void combo_item(const char* id, float w, const std::string& shown, const std::vector<std::string>& options,
                const std::function<void(size_t)>& chosen) {
  ImGui::SetNextItemWidth(w);
  if (ImGui::BeginCombo(("##" + std::string(id)).c_str(), shown.c_str())) {
    for (size_t i = 0; i < options.size(); ++i)
      if (ImGui::Selectable(options[i].c_str(), options[i] == shown)) chosen(i);
    ImGui::EndCombo();
  }
  app::log_item(id);
}

}  // namespace

// Starts an export: the SVG is made here, on the calling thread, and its text goes into a Saving
// that a background job works from. The job captures neither file nor node, so both may change or
// go away while the dialog is open.
void export_file(app::App& a, const model::File& file, const model::Node* node) {
  const auto format = static_cast<export_ui::Format>(a.export_format);
  std::string page_name;
  if (const model::Page* p = file.page(a.page.value_or("")))
    page_name = p->name;
  else
    page_name = "Page";
  const std::string title = node ? node->name : file.name + " – " + page_name;
  const std::optional<export_::Svg> svg =
      node ? export_::node_svg(file, node->id) : export_::page_svg(file, a.page.value_or(""));
  // Leaves before a.saving is set, so an empty page does not block the next export.
  if (!svg) {
    a.toast("Nothing to export on this page");
    return;
  }
  if (a.saving) return;  // one export at a time
  auto saving = std::make_shared<Saving>();
  saving->title = title;
  // A PNG at scale 2 ends in "@2x.png", a PDF in plain ".pdf". Only the title goes through
  // safe_name.
  saving->suggested = export_::safe_name(title) + export_ui::suffix(format, a.export_scale) + "." +
                      std::string(export_ui::extension(format));
  saving->svg = svg->text;
  saving->width = svg->width;
  saving->height = svg->height;
  saving->format = format;
  saving->scale = a.export_scale;
  // The app and the job each hold a reference, so the Saving lasts until both let go. The fields
  // above are filled in before the job starts; own and outcome, which the job writes later, are
  // set under the mutex.
  a.saving = saving;
  // The system's dialog blocks until the person answers: on a thread of its own, so that this
  // frame ends, the hub's lock is let go, and sync and agents go on while it is open.
  platform::Platform* system = a.platform;
  a.background.run([saving, system](const std::atomic<bool>&) {
    // The answer is an error, an empty optional or a path. The error kNoSaveDialog sets own and
    // ends the job with no outcome; the other answers all reach the assignment at the end, an
    // empty optional with an empty text.
    util::Result<std::optional<std::string>> picked = system->save_dialog(saving->title, saving->suggested);
    std::string told;
    if (!picked && picked.error() == platform::kNoSaveDialog) {
      std::lock_guard<std::mutex> lock(saving->mutex);
      saving->own = true;
      return;
    }
    if (!picked)
      told = "Export failed: " + picked.error();
    else if (*picked)
      told = write_export(*saving, **picked);
    // Taken only after write_export has returned, so a frame that locks the same mutex does not
    // wait for the file to be written.
    std::lock_guard<std::mutex> lock(saving->mutex);
    saving->outcome = std::move(told);
  });
}

void export_section(app::App& a, hub::Hub&, const model::File& file, const model::Node* node) {
  ImGui::Dummy(v2(0.0f, 8.0f));
  app::section("EXPORT");
  const float avail = ImGui::GetContentRegionAvail().x;
  // With 248 available each box is 112 wide: half of what the gap of 8 leaves, less 8 more.
  const float w = (avail - 8.0f) / 2.0f - 8.0f;
  // Read once for the whole frame, so after a pick the scale box appears or goes in the next
  // frame.
  const auto format = static_cast<export_ui::Format>(a.export_format);
  ImGui::PushFont(theme::font(theme::FontId{theme::Family::Ui, 12.0f}));
  // The options must stay in the order of Format's values, because the index picked is stored as
  // the format.
  combo_item("export-format", w, std::string(export_ui::label(format)), {"PNG", "SVG", "PDF"},
             [&](size_t i) { a.export_format = static_cast<uint8_t>(i); });
  if (format == export_ui::Format::Png) {
    ImGui::SameLine();
    // Index 2 is "3x" and stores 3.0, which scale_text turns back into "3" for the match with the
    // options.
    combo_item("export-scale", w, export_ui::scale_text(a.export_scale) + "x", {"1x", "2x", "3x", "4x"},
               [&](size_t i) { a.export_scale = static_cast<float>(i + 1); });
  }
  ImGui::PopFont();

  std::string page_name = "Page";
  if (const model::Page* p = file.page(a.page.value_or(""))) page_name = p->name;
  const std::string label = "Export " + export_ui::short_name(node ? node->name : page_name);
  // Taken before the button, which moves the cursor on; the background, border, icon and text are
  // then painted over the button's area from this point.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // ImGui asserts that an invisible button's size is not zero, hence the minimum of 1 in a panel
  // with no room.
  const bool clicked = ImGui::InvisibleButton("##export", v2(std::max(1.0f, avail), 32.0f));
  app::log_item("export");
  const bool hovered = ImGui::IsItemHovered();
  if (hovered)
    ImGui::SetTooltip("%s", node ? "Export the selected layer" : "Export the whole page – select a layer to export only it");
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 fill = hovered ? theme::pick(theme::rgb(0xe3e5e4), theme::rgb(0x252928))
                            : theme::pick(theme::rgb(0xeceeed), theme::rgb(0x1f2321));
  dl->AddRectFilled(p, v2(p.x + avail, p.y + 32.0f), fill, 6.0f);
  dl->AddRect(p, v2(p.x + avail, p.y + 32.0f), theme::pick(theme::rgb(0xd6d9d7), theme::rgb(0x2c312f)), 6.0f, 0, 1.0f);
  const ImVec2 ts = app::text_size(12.0f, label);
  // Centres icon and text as one block, with 20 for the icon and its gap: 240 available and a text
  // 80 wide leave 70 on either side. Rounding puts the start on a whole pixel.
  const float left = std::round(p.x + (avail - ts.x - 20.0f) * 0.5f);
  const float mid = p.y + 16.0f;
  app::paint_icon(dl, app::Rect{left - 0.5f, mid - 6.5f, left + 12.5f, mid + 6.5f}, "down",
                  theme::pick(theme::rgb(0x3a403d), theme::rgb(0xc9cdcb)));
  app::text_at(dl, v2(left + 20.0f, std::round(mid - ts.y * 0.5f)), 12.0f,
               theme::pick(theme::rgb(0x1c1e1d), theme::rgb(0xe6e8e7)), label);
  if (clicked) export_file(a, file, node);
}

}  // namespace panels

// The frame loop: one call per frame on the main thread. It schedules the next frame, takes a
// finished job's message, watches the session, and draws the screen of App.screen; in
// screenshot mode it also captures the window and closes it.
#include <imgui.h>

#include <algorithm>
#include <filesystem>

#include "app/app.h"
#include "app/live.h"
#include "app/paint.h"
#include "app/screenshot.h"
#include "app/widgets.h"
#include "theme/theme.h"

namespace app {

void App::update() {
  ++frame;
  time = now();
  // Only the follow-the-system mode needs to ask the desktop.
  theme::resolve(theme::MODE == 2 ? platform->system_dark() : std::nullopt);
  if (screenshot) {
    platform->repaint_after(std::chrono::milliseconds(0));
    capture_step();
  } else {
    platform->repaint_after(std::chrono::milliseconds(300));
  }
  if (sign_out_requested) {
    sign_out_requested = false;
    sign_out();
  }
  if (job) {
    JobReceiver::Poll p = job->poll();
    if (p.message) {
      job.reset();
      handle_job(std::move(*p.message));
    } else if (p.gone) {
      job.reset();
    }
  }
  if (!screenshot) {
    watch_session();
    if (screen == Screen::SignIn) {
      sign_in_card();
      return;
    }
    if (screen == Screen::Connecting) {
      if (connecting_card()) sign_out();
      return;
    }
  }
  close_popups_under_press();
  hub::Locked h = hub->lock();
  main_interface(*h);
}

void App::capture_step() {
  if (auto image = platform->take_capture()) {
    screenshot_written = write_image(*screenshot, *image);
    platform->close();
    return;
  }
  if (frame >= kCaptureFrame && !screenshot_requested) {
    screenshot_requested = true;
    platform->request_capture();
  }
}

void App::main_interface(hub::Hub& h) {
  // A sync may have replaced the workspace since the last frame: a move or resize under way
  // shows its own result again before anything reads the nodes.
  hold_gesture(h);
  const std::string viewer = preview.value_or(me);
  model::Workspace& ws = h.workspace;
  auto visible = [&](const std::string& id) {
    const model::File* f = ws.file(id);
    return f && ws.can_see_file(viewer, *f);
  };

  // Tabs of files that went away or that the viewer may no longer see.
  for (const std::string& id : std::vector<std::string>(tabs))
    if (!visible(id)) close_tab(h, id);

  // A file opened elsewhere (an agent) opens here too.
  if (h.open_file && (h.open_file != last_open_file || h.open_asked != last_open_asked) && visible(*h.open_file)) {
    last_open_file.reset();
    // open_file keeps the draft when the hub already names the file, and a draft of the file
    // that was shown would post into this one.
    comment_draft.reset();
    focused_comment.reset();
    open_file(h, *h.open_file);
  }
  last_open_file = h.open_file;
  last_open_asked = h.open_asked;

  if (home && !h.open_file) {
    for (const model::File& f : ws.files)
      if (ws.can_see_file(viewer, f)) {
        h.open_file = f.id;
        last_open_file = f.id;
        break;
      }
  }

  if (h.open_file) {
    if (const model::File* f = ws.file(*h.open_file)) {
      if (!page || !f->page(*page)) {
        const model::Page* first = f->first_page();
        page = first ? std::optional<std::string>(first->id) : std::nullopt;
        fit_pending = true;
      }
      h.open_page = page;
    }
  }

  auto member_of = [&](const model::Team& t) {
    return std::any_of(t.members.begin(), t.members.end(), [&](const model::Member& m) { return m.user_id == viewer; });
  };
  const model::Team* current = team ? ws.team(*team) : nullptr;
  if (!current || !member_of(*current)) {
    team.reset();
    for (const model::Team& t : ws.teams)
      if (member_of(t)) {
        team = t.id;
        break;
      }
  }

  const auto [width, height] = platform->window_size();
  const Rect bar{0.0f, 0.0f, width, kTopBarHeight};
  top_bar(h, bar);
  // An open dialog has the keys: Escape and Enter are its own.
  if (!home && !dialog && !save_dialog_shown()) shortcuts(h);
  const Rect body{0.0f, kTopBarHeight, width, height};
  if (home) {
    // The agents at work, found once for the frame; the sidebar and the activity panel share them.
    dashboard(h, body, width >= kActivityMinWidth, dashboard::live_agents(h, viewer));
  } else {
    Rect rest = body;
    if (!left_hidden) {
      left_panel(h, Rect{rest.x0, rest.y0, rest.x0 + kLeftPanelWidth, rest.y1});
      rest.x0 += kLeftPanelWidth;
    }
    const model::File* open = h.open_file ? ws.file(*h.open_file) : nullptr;
    const bool editable = open && ws.can_edit_file(viewer, *open) && !preview;
    tool_rail(h, Rect{rest.x0, rest.y0, rest.x0 + kToolRailWidth, rest.y1}, editable);
    rest.x0 += kToolRailWidth;
    if (!right_hidden) {
      right_panel(h, Rect{rest.x1 - kRightPanelWidth, rest.y0, rest.x1, rest.y1});
      rest.x1 -= kRightPanelWidth;
    }
    canvas(h, rest);
  }

  dialogs(h);
  export_frame();

  if (sign_out_requested) platform->repaint_after(std::chrono::milliseconds(0));

  if (current_toast && time - current_toast->second < kToastSeconds)
    draw_toast();
  else
    current_toast.reset();
  hide_tooltips_beside_dialogs();
}

void App::draw_toast() {
  const auto [width, height] = platform->window_size();
  const theme::FontId fid{theme::Family::Ui, theme::kSizes.body};
  ImFont* font = theme::font(fid);
  const float size = theme::draw_size(fid);
  const ImVec2 text = font->CalcTextSizeA(size, FLT_MAX, 0.0f, current_toast->first.c_str());
  const float w = text.x + 28.0f;
  const float hgt = text.y + 16.0f;
  const float x0 = (width - w) * 0.5f;
  const float y1 = height - 24.0f;
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  dl->AddRectFilled(ImVec2(x0, y1 - hgt), ImVec2(x0 + w, y1), theme::rgb(0x1c1c1c), 8.0f);
  dl->AddText(font, size, ImVec2(x0 + 14.0f, y1 - hgt + 8.0f), IM_COL32_WHITE, current_toast->first.c_str());
}

}  // namespace app

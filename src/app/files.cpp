// Open files and their views: the tab list, the page shown, and the per-file view memory.
#include <algorithm>

#include "app/app.h"

namespace app {

void App::remember_view(const hub::Hub& h) {
  if (home || !h.open_file) return;
  views[*h.open_file] = View{pan, zoom, page, h.selection};
}

void App::reset_view() {
  preview.reset();
  team.reset();
  history.clear();
  before.reset();
  inline_text.reset();
  comment_draft.reset();
  tabs.clear();
  views.clear();
  home = true;
  page.reset();
  focused_comment.reset();
  project.reset();
  last_open_file.reset();
  fit_pending = true;
}

void App::open_file(hub::Hub& h, const std::string& file_id) {
  if (std::find(tabs.begin(), tabs.end(), file_id) == tabs.end()) tabs.push_back(file_id);
  const bool was_home = home;
  if (h.open_file == file_id && !was_home) return;
  // Before leaving the home screen: the view to remember is the editor's, and there is none
  // on the home screen (its file was remembered when the editor was left), so a file opened
  // from the dashboard is not given the default view under its name and opens fitted.
  remember_view(h);
  home = false;
  h.open_file = file_id;
  last_open_file = file_id;
  comment_draft.reset();
  focused_comment.reset();
  if (auto it = views.find(file_id); it != views.end()) {
    pan = it->second.pan;
    zoom = it->second.zoom;
    page = it->second.page;
    h.selection = it->second.selection;
    fit_pending = false;
  } else {
    h.selection.clear();
    page.reset();
    fit_pending = true;
  }
}

void App::show_page(hub::Hub& h, const std::string& page_id) {
  if (page == page_id) return;
  page = page_id;
  h.open_page = page_id;
  h.selection.clear();
  comment_draft.reset();
  fit_pending = true;
}

void App::close_tab(hub::Hub& h, const std::string& file_id) {
  auto it = std::find(tabs.begin(), tabs.end(), file_id);
  if (it == tabs.end()) return;
  const size_t i = static_cast<size_t>(it - tabs.begin());
  tabs.erase(it);
  views.erase(file_id);
  if (h.open_file != file_id || home) return;
  if (!tabs.empty()) {
    const std::string next = tabs[std::min(i, tabs.size() - 1)];
    h.open_file.reset();
    open_file(h, next);
  } else {
    home = true;
    h.selection.clear();
  }
}

}  // namespace app

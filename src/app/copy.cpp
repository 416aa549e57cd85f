// Copying a text reference of the open file's selection for an AI agent's chat.
#include "app/app.h"
#include "reference.h"

namespace app {

// Builds a text reference from the open file, the page shown and the selection, puts it on the
// clipboard and shows a toast; without an open file that the workspace holds, it does nothing.
void App::copy_reference(const hub::Hub& h, bool long_form) {
  if (!h.open_file) return;
  const model::File* file = h.workspace.file(*h.open_file);
  if (!file) return;
  std::vector<std::string> ids;
  // Ids that name no node are dropped, so a stale selection counts as empty.
  for (const std::string& id : h.selection)
    if (file->node(id)) ids.push_back(id);
  std::optional<std::string_view> shown;
  if (page) shown = *page;
  std::string text;
  if (long_form) {
    std::optional<std::string_view> first, base;
    if (!ids.empty()) first = ids.front();
    if (h.remote) base = h.remote->server;
    text = reference::reference(*file, shown, first, base);
  } else {
    text = reference::short_reference(*file, shown, ids);
  }
  if (platform) platform->set_clipboard(text);
  toast(std::string(ids.empty() ? "Page copied for Claude" : "Copied for Claude") + (long_form ? " with HTML" : "") +
        " – paste it into the chat");
}

}  // namespace app

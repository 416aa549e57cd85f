/*
 * Lists the agents at work in files a user may see, and draws text placed by an anchor. A presence
 * is matched by user id to the work ai::state reports for its file, and presences with the same
 * name merge into one entry.
 */
#include "app/live.h"

#include <algorithm>

#include "ai/ai.h"
#include "app/paint.h"
#include "util/text.h"

namespace dashboard {

std::vector<Live> live_agents(const hub::Hub& hub, const std::string& user) {
  const model::Workspace& ws = hub.workspace;
  std::vector<Live> out;
  for (const model::Presence& p : ws.presence) {
    if (!p.is_agent || p.working_on.empty()) continue;
    const model::File* file = ws.file(p.file_id);
    if (!file || !ws.can_see_file(user, *file)) continue;
    const ai::State state = ai::state(hub, *file);
    const auto work = std::find_if(state.works.begin(), state.works.end(),
                                   [&](const ai::Work& w) { return w.id == p.user_id; });
    if (work == state.works.end()) continue;
    const model::Node* first = file->node(work->nodes.front());
    std::string label = first && !first->name.empty() ? first->name : std::string(first ? model::kind_label(first->kind) : "layers");
    const size_t boards = work->artboards.size();
    // One artboard adds nothing; three give "Editing Header on 3 artboards" when the first node is
    // named Header.
    const std::string suffix = boards > 1 ? " on " + std::to_string(boards) + " artboards" : "";
    auto entry = std::find_if(out.begin(), out.end(), [&](const Live& l) { return l.name == p.name; });
    if (entry == out.end()) {
      out.push_back(Live{p.name, {}, {}});
      // push_back invalidates the end iterator and may move the storage, so the entry is found
      // afresh.
      entry = std::prev(out.end());
    }
    // A file is listed once per entry, while each matching presence adds its own item.
    if (std::none_of(entry->files.begin(), entry->files.end(), [&](const auto& f) { return f.first == file->id; }))
      entry->files.emplace_back(file->id, file->name);
    entry->items.emplace_back(file->id, file->name, p.user_id, "Editing " + label + suffix);
  }
  return out;
}

app::Rect txt(ImDrawList* dl, Anchor anchor, std::string_view text, ImU32 color, float x, float y, float size) {
  const ImVec2 s = app::text_size(size, text);
  // The anchor is the fraction of the text lying before the point: at x 100 and width 40, 0.5
  // gives x0 80 and a right edge of 120.
  const float x0 = x - s.x * anchor.x;
  const float y0 = y - s.y * anchor.y;
  app::text_at(dl, ImVec2(x0, y0), size, color, text);
  return app::Rect{x0, y0, x0 + s.x, y0 + s.y};
}

app::Rect txt(ImDrawList* dl, Anchor anchor, char32_t ch, ImU32 color, float x, float y, float size) {
  std::string one;
  util::utf8_append(one, ch);
  return txt(dl, anchor, one, color, x, y, size);
}

}  // namespace dashboard

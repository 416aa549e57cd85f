#include "ai/ai.h"

#include <algorithm>

namespace ai {
namespace {

void add_once(std::vector<std::string>& list, const std::string& v) {
  if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

}  // namespace

State state(const hub::Hub& hub, const model::File& file) {
  State s;
  for (const model::Presence& p : hub.workspace.presence) {
    if (p.file_id != file.id || !p.is_agent || p.working_on.empty()) continue;
    Work w{p.user_id, p.name, {}, {}, {}};
    for (const std::string& id : p.working_on) {
      if (!file.node(id)) continue;
      w.nodes.push_back(id);
      const model::Node* board = file.artboard_of(id);
      if (!board) continue;
      add_once(w.artboards, board->id);
      if (!board->page.empty()) add_once(w.pages, board->page);
    }
    if (w.nodes.empty()) continue;
    s.nodes.insert(w.nodes.begin(), w.nodes.end());
    for (const std::string& a : w.artboards) s.artboards.emplace(a, w.name);
    for (const std::string& pg : w.pages) s.pages.emplace(pg, w.name);
    s.works.push_back(std::move(w));
  }
  return s;
}

}  // namespace ai

/*
 * Turns the agents' presence records into a per-file summary, a sentence about one agent's work,
 * and two drawn marks. The summary and the plain name list share one test of who is at work, but
 * only the summary checks the marked ids against the file. The sentence looks the ids up again, so
 * it follows the file passed to it.
 */
#include "ai/ai.h"

#include <algorithm>
#include <cmath>

#include "theme/theme.h"

namespace ai {
namespace {

void add_once(std::vector<std::string>& list, const std::string& v) {
  if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

bool at_work(const model::Presence& p, std::string_view file_id) {
  return p.file_id == file_id && p.is_agent && !p.working_on.empty();
}

}  // namespace

State state(const hub::Hub& hub, const model::File& file) {
  State s;
  for (const model::Presence& p : hub.workspace.presence) {
    if (!at_work(p, file.id)) continue;
    Work w{p.user_id, p.name, {}, {}, {}};
    for (const std::string& id : p.working_on) {
      // An id that names no node of this file is skipped, so later lookups by these ids start from
      // nodes that existed here.
      if (!file.node(id)) continue;
      w.nodes.push_back(id);
      const model::Node* board = file.artboard_of(id);
      if (!board) continue;
      add_once(w.artboards, board->id);
      if (!board->page.empty()) add_once(w.pages, board->page);
    }
    // An agent whose marked ids all failed the lookup gets no entry here, though busy() still
    // names it.
    if (w.nodes.empty()) continue;
    s.nodes.insert(w.nodes.begin(), w.nodes.end());
    // emplace leaves an existing key alone, so the first agent in presence order keeps a shared
    // artboard or page.
    for (const std::string& a : w.artboards) s.artboards.emplace(a, w.name);
    for (const std::string& pg : w.pages) s.pages.emplace(pg, w.name);
    s.works.push_back(std::move(w));
  }
  return s;
}

std::string describe(const model::File& file, const Work& work) {
  std::vector<std::string> names;
  for (const std::string& id : work.nodes) {
    const model::Node* n = file.node(id);
    if (!n || !n->parent) continue;  // artboards are counted, not named
    add_once(names, n->name);
  }
  const size_t n = work.artboards.size();
  std::string boards = std::to_string(n) + " artboard" + (n == 1 ? "" : "s");
  if (names.empty()) return boards;
  std::string out = names[0];
  if (names.size() > 1) out += ", " + names[1];
  // Names are distinct, so five layers with three different names give two names "and 1 more".
  if (names.size() > 2) out += " and " + std::to_string(names.size() - 2) + " more";
  return out + " on " + boards;
}

std::vector<std::string> busy(const std::vector<model::Presence>& presence, std::string_view file_id) {
  std::vector<std::string> out;
  for (const model::Presence& p : presence)
    if (at_work(p, file_id)) out.push_back(p.name);
  return out;
}

void spark(ImDrawList* dl, ImU32 color, float cx, float cy, float r) {
  const float e = 0.32f * r;
  // The star is concave and the fill call takes convex outlines only, hence two overlapping
  // hexagons.
  const ImVec2 tall[] = {{cx, cy - r}, {cx + e, cy - e}, {cx + e, cy + e}, {cx, cy + r}, {cx - e, cy + e}, {cx - e, cy - e}};
  const ImVec2 wide[] = {{cx + r, cy}, {cx + e, cy + e}, {cx - e, cy + e}, {cx - r, cy}, {cx - e, cy - e}, {cx + e, cy - e}};
  dl->AddConvexPolyFilled(tall, 6, color);
  dl->AddConvexPolyFilled(wide, 6, color);
}

void quad(ImDrawList* dl, float x, float y, double time) {
  constexpr ImU32 full = IM_COL32(0x4c, 0x8d, 0xff, 0xff);
  // 35 % of the colour: the window blends straight alpha, so the opacity goes on alpha alone.
  const ImU32 dim = theme::fade(full, 0.35f);
  // At 1.3 s the quotient floors to 2, which is even, so squares 0 and 3 are bright.
  const bool even = static_cast<int64_t>(std::floor(time / 0.6)) % 2 == 0;
  const float d[4][2] = {{-3.5f, -3.5f}, {3.5f, -3.5f}, {-3.5f, 3.5f}, {3.5f, 3.5f}};
  for (int i = 0; i < 4; ++i) {
    const bool main_diagonal = i == 0 || i == 3;
    const ImVec2 c(x + d[i][0], y + d[i][1]);
    dl->AddRectFilled(ImVec2(c.x - 2.5f, c.y - 2.5f), ImVec2(c.x + 2.5f, c.y + 2.5f),
                      main_diagonal == even ? full : dim, 2.0f);
  }
}

}  // namespace ai

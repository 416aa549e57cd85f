/*
 * Turns the workspace and the dashboard's current choices into plain values that the drawing code
 * can lay out: rows, titles, menu entries, sizes and a thumbnail's zoom and pan. What may be seen
 * is asked for `s.viewer()`, so a preview shows another member's view, while the rights to create,
 * edit and invite are switched off for its duration. The sidebar's counts come from the same
 * functions that feed the file list, which keeps the two in step.
 */
#include "dashboard/model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ai/ai.h"
#include "app/widgets.h"
#include "util/text.h"

namespace dashboard {
namespace {

bool member_of(const model::Team& t, std::string_view user) {
  return std::any_of(t.members.begin(), t.members.end(), [&](const model::Member& m) { return m.user_id == user; });
}

// Zero becomes an empty text, so the row shows no count instead of "0".
std::string number(size_t n) { return n > 0 ? std::to_string(n) : std::string(); }

// An empty optional equals neither role, so someone without a role in the team is refused.
bool editor_role(std::optional<model::Role> r) { return r == model::Role::Owner || r == model::Role::Editor; }

}  // namespace

Sidebar sidebar(const model::Workspace& ws, const Seen& s, const std::vector<Live>& live) {
  Sidebar out;
  const std::string& viewer = s.viewer();
  const model::Team* team = s.team ? ws.team(*s.team) : nullptr;
  out.team_label = team ? team->name : "No team";
  // Filled before the return below, so the viewer's teams are listed even when none is on show.
  for (const model::Team& t : ws.teams)
    if (member_of(t, viewer)) out.teams.emplace_back(t.id, t.name);
  out.has_team = s.team.has_value();
  if (!out.has_team) return out;
  const std::string& team_id = *s.team;
  const auto files = team_files(ws, viewer, team_id);
  const size_t archived = std::count_if(files.begin(), files.end(), [](const model::File* f) { return f->archived; });
  // While a project is selected no section is highlighted, although `nav` keeps its value.
  const bool no_project = !s.project;
  out.sections = {
      {"clock", "Recent", "", "", s.nav == kRecent && no_project, "", ""},
      {"people", "Shared with me", number(shared_only(ws, viewer).size()), "", s.nav == kShared && no_project, "", ""},
      {"archive", "Archive", number(archived), "", s.nav == kArchive && no_project, "", ""},
  };
  for (const model::Project& p : ws.projects) {
    if (p.team_id != team_id || !ws.can_see_project(viewer, p)) continue;
    NavRow row;
    row.icon = p.private_ ? "lock" : "folder";
    row.label = p.name;
    row.id = p.id;
    row.selected = s.project == p.id;
    row.tooltip = p.private_ ? "Private project" : "Everyone in the team sees this project";
    // Looks for the first agent with a file in this project. The agent's files are known by id, so
    // each is looked up in the workspace, and an id that is no longer there counts for nothing.
    for (const Live& l : live) {
      const bool here = std::any_of(l.files.begin(), l.files.end(), [&](const auto& f) {
        const model::File* file = ws.file(f.first);
        return file && file->project_id == p.id;
      });
      if (here) {
        row.badge = l.name;
        break;
      }
    }
    // The badge takes the place of the count. A project with 5 visible files, 2 of them archived,
    // shows "3", or the agent's name while one is at work there.
    if (row.badge.empty())
      row.count = number(std::count_if(files.begin(), files.end(), [&](const model::File* f) {
        return f->project_id == p.id && !f->archived;
      }));
    out.projects.push_back(std::move(row));
  }
  const std::optional<model::Role> role = ws.role(viewer, team_id);
  out.can_add_project = editor_role(role) && !s.preview;
  out.can_invite = role == model::Role::Owner && !s.preview;
  return out;
}

bool can_create(const model::Workspace& ws, const Seen& s) {
  // The team is tested first because the role lookup dereferences it.
  return s.team && !s.preview && editor_role(ws.role(s.viewer(), *s.team));
}

const model::Project* selected_project(const model::Workspace& ws, const Seen& s) {
  if (!s.project) return nullptr;
  const model::Project* p = ws.project(*s.project);
  // An id can stay selected after its project is gone or hidden; the null result lets heading fall
  // back to the section's title.
  return p && ws.can_see_project(s.viewer(), *p) ? p : nullptr;
}

std::string count_of(size_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

// The search box gives way first, then the texts. With 188 for the buttons and 16 for the gap, a
// width of 700 and texts of 300 leave a box of 196 and the full 300 for the texts. At 600 the box
// stops at 160 and the texts get 236.
Header header(float width, float text) {
  // Right of the box: the grid/list switch (64) and "+ New file" (104), 10 apart; 16 between
  // the texts and the box.
  constexpr float kRight = 104.0f + 10.0f + 64.0f + 10.0f, kGap = 16.0f;
  Header h;
  h.search = std::clamp(width - kRight - kGap - text, 160.0f, 240.0f);
  h.text_room = std::max(0.0f, width - kRight - h.search - kGap);
  return h;
}

// Activity comes before a selected project, and a project before the other sections. `count`
// follows the search, so those subtitles change as the user types; Recent counts its files and
// projects afresh and stays the same during a search.
Heading heading(const model::Workspace& ws, const Seen& s, size_t count) {
  const model::Team* t = s.team ? ws.team(*s.team) : nullptr;
  const std::string team = t ? t->name : "";
  if (s.nav == kActivity) return {"Claude activity", team + " · what AI agents did lately"};
  if (const model::Project* p = selected_project(ws, s))
    return {p->name, team + " · " + count_of(count, "file") + (p->private_ ? " · private" : "")};
  if (s.nav == kShared) return {"Shared with me", count_of(count, "file") + " people shared with you"};
  if (s.nav == kArchive) return {"Archive", team + " · " + count_of(count, "file") + " archived"};
  const std::string team_id = s.team.value_or("");
  const auto files = team_files(ws, s.viewer(), team_id);
  const size_t f = std::count_if(files.begin(), files.end(), [](const model::File* x) { return !x->archived; });
  const size_t p = std::count_if(ws.projects.begin(), ws.projects.end(), [&](const model::Project& x) {
    return x.team_id == team_id && ws.can_see_project(s.viewer(), x);
  });
  return {"Recent", team + " · " + count_of(f, "file") + " in " + count_of(p, "project")};
}

// The order of the tests decides which reason is given when several apply: a search for "logo"
// under a kind filter names the search. A search of white space alone counts as none.
std::string empty_text(const Seen& s, std::string_view search, uint8_t filter, bool project_selected) {
  const std::string_view q = util::trim(search);
  if (!q.empty()) return "Nothing found for “" + std::string(q) + "”.";
  if (filter != kAllFiles) return "No files match this filter.";
  if (project_selected) return "This project is empty – add a file with “New file”.";
  if (s.nav == kShared) return "Nobody has shared a single file with you yet.";
  if (s.nav == kArchive) return "The archive is empty. Archive a file from its ⋯ menu.";
  return "No files yet.";
}

std::string summary(const model::Workspace& ws, const Seen& s, const std::vector<const model::File*>& files) {
  const model::Team* t = s.team ? ws.team(*s.team) : nullptr;
  std::string out = "Tarvo Canvas dashboard – " + (t ? t->name : std::string()) + " (Team: " + s.team.value_or("") + ")\n";
  // Follows the order of `files`, so the cut at 30 keeps those at the top of the list passed in.
  for (size_t i = 0; i < files.size() && i < 30; ++i) {
    const model::File& f = *files[i];
    const model::Project* p = ws.project(f.project_id);
    const std::vector<std::string> busy = ai::busy(ws.presence, f.id);
    out += "- " + f.name + " · " + (p ? p->name : std::string()) + " · edited " + app::ago(f.updated) +
           (busy.empty() ? std::string() : " · " + busy.front() + " working") + "\n";
    out += "  File: " + f.id + "\n";
  }
  return out;
}

// The toggle labels name the state that a click leads to. Delete is offered only for an archived
// file, so an editor has to archive it before the entry appears.
std::vector<Entry> menu_entries(const model::Workspace& ws, const Seen& s, const model::File& file) {
  const bool edit = !s.preview && ws.can_edit_file(s.viewer(), file);
  std::vector<Entry> out{{Action::Open, "Open"}};
  if (edit) {
    out.push_back({Action::Rename, "Rename"});
    out.push_back({Action::ToggleKind, file.kind == model::FileKind::Design ? "Mark as prototype" : "Mark as design"});
    out.push_back({Action::ToggleArchive, file.archived ? "Restore from archive" : "Move to archive"});
  }
  out.push_back({Action::Copy, "Copy for Claude"});
  if (edit && file.archived) out.push_back({Action::Delete, "Delete forever"});
  return out;
}

Grid grid(float width) {
  // A column needs 240 and a gap of 16; the added 16 makes up for the last column having no gap. A
  // width of 1000 gives 1016 / 256, so 3 columns, and cards of 322 after rounding down, 998 in
  // all. Below 240 there is still one column.
  const int n = std::max(1, static_cast<int>(std::floor((width + 16.0f) / 256.0f)));
  return {n, std::floor((width - 16.0f * static_cast<float>(n - 1)) / static_cast<float>(n))};
}

std::optional<ThumbView> thumb_view(const model::File& file, float w, float h, float inset) {
  const model::Page* page = file.first_page();
  if (!page) return std::nullopt;
  const auto roots = file.roots_on(page->id);
  if (roots.empty()) return std::nullopt;
  constexpr float inf = std::numeric_limits<float>::infinity();
  // The box starts inside out, so the first finite value sets both ends. If there is none, the
  // size comes out as negative infinity and the test below returns nothing.
  float x0 = inf, y0 = inf, x1 = -inf, y1 = -inf;
  // Skipping values that aren't finite keeps one such node from spoiling the box for the others.
  auto take = [](float v, float& lo, float& hi) {
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  for (const model::Node* n : roots) {
    take(n->x, x0, x1);
    take(n->x + n->w, x0, x1);
    take(n->y, y0, y1);
    take(n->y + n->h, y0, y1);
  }
  const float bw = x1 - x0, bh = y1 - y0;
  if (!(bw > 0.0f) || !(bh > 0.0f) || !std::isfinite(bw) || !std::isfinite(bh)) return std::nullopt;
  // A rectangle no larger than its inset would give a zero or negative scale: a mirrored
  // drawing outside the card. Nothing is drawn instead.
  if (!(w - inset > 0.0f) || !(h - inset > 0.0f)) return std::nullopt;
  // The smaller ratio makes both sides fit, and the limit of 1 keeps small designs from being
  // enlarged. A 448 × 288 design at the origin, in 240 × 160 with an inset of 16, gets zoom 0.5
  // and a pan of 8 each way: the inset is the total for two sides.
  const float s = std::min({(w - inset) / bw, (h - inset) / bh, 1.0f});
  return ThumbView{s, w / 2.0f - (x0 + x1) / 2.0f * s, h / 2.0f - (y0 + y1) / 2.0f * s};
}

std::string fit(std::string_view text, float max, const std::function<float(std::string_view)>& width) {
  if (width(text) <= max) return std::string(text);
  std::string t(text);
  while (!t.empty()) {
    // Drop the last whole character.
    size_t cut = t.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so `cut` has moved back to its first
    // byte: "né" becomes "n", with no half character left.
    t.resize(cut);
    if (t.empty()) break;
    const std::string candidate = t + "…";
    if (width(candidate) <= max) return candidate;
  }
  // Reached when not even one character fits beside the "…"; this result may itself be wider than
  // `max`.
  return "…";
}

}  // namespace dashboard

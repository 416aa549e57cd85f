/*
 * Turns the live agents and the workspace's activity log into the contents of a panel. An agent's
 * card takes its target from the agent's first item; the rows take the live items first and then
 * log entries, and the flags are set last from what was counted and listed.
 */
#include "dashboard/activity.h"

#include "app/widgets.h"
#include "util/clock.h"

namespace dashboard {

std::string working_text(const Live& agent) {
  const size_t n = agent.files.size();
  const std::string count = n <= 1 ? "one file" : std::to_string(n) + " files";
  std::string names;
  for (size_t i = 0; i < n; ++i) {
    // Three names become "a, b and c", two become "a and b".
    if (i > 0) names += i + 1 == n ? " and " : ", ";
    names += agent.files[i].second;
  }
  return "Working in " + count + ": " + names + ". Your edits there may be overwritten.";
}

ActivityPanel activity_panel(const model::Workspace& ws, std::string_view viewer, const std::vector<Live>& live,
                             int64_t now) {
  ActivityPanel p;
  for (const Live& agent : live) {
    p.live += agent.items.size();
    // A group always has an item; one without would have nothing to follow.
    if (agent.items.empty()) continue;
    const auto& [file_id, file_name, presence, text] = agent.items.front();
    p.cards.push_back(AgentCard{agent.name + " is working", working_text(agent), FollowTarget{file_id, presence}});
  }
  for (const Live& agent : live)
    for (const auto& [file_id, file_name, presence, text] : agent.items)
      p.rows.push_back(ActivityRow{text, file_name + " · now", true, FollowTarget{file_id, presence}, {}});

  // Live rows are not cut: 4 leave two places for entries, while 8 all show and leave none. The
  // comparison keeps the unsigned subtraction from wrapping.
  const size_t places = p.live >= kActivityPlaces ? 0 : kActivityPlaces - p.live;
  std::optional<int64_t> newest;
  size_t listed = 0;
  // Read from the back, where the newest entries are; a skipped entry uses up no place.
  for (auto it = ws.activity.rbegin(); it != ws.activity.rend() && listed < places; ++it) {
    const model::File* f = ws.file(it->file_id);
    if (!f || !ws.can_see_file(std::string(viewer), *f)) continue;
    if (!newest) newest = it->at;
    p.rows.push_back(ActivityRow{it->text, f->name + " · " + app::ago(it->at), false, std::nullopt, f->id});
    ++listed;
  }
  std::optional<int64_t> age;
  if (newest) age = util::checked_sub(now, *newest);
  // With no entry listed there is no age and this is false; an entry dated after `now` has a
  // negative age and counts as recent.
  const bool recent = age && *age < kDaySeconds;
  p.today = p.live > 0 || recent;
  p.nothing = p.live == 0 && listed == 0;
  return p;
}

}  // namespace dashboard

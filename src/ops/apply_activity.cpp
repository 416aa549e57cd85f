// The activity log: one short line per piece of work an AI agent did in a file. An agent that
// reports progress every few seconds keeps one line up to date, and the log stays bounded per
// team and in all.
#include <algorithm>
#include <array>
#include <deque>
#include <map>

#include "ops/cases.h"
#include "util/clock.h"

namespace ops::cases {

namespace {

constexpr size_t kAgentName = 60;
constexpr size_t kText = 200;
constexpr size_t kKind = 40;
constexpr int64_t kRepeatWindow = 120;  // seconds
constexpr size_t kPerTeam = 500;
constexpr size_t kInAll = 20000;

// The lines the comment tools log; comment activity needs only the comment right, so it may
// say nothing else.
constexpr std::array<std::string_view, 4> kCommentTexts = {"Left a comment", "Replied to a comment",
                                                           "Resolved a comment", "Reopened a comment"};

// The newest entry says the same thing again: same file, person, agent and kind, recently.
bool repeats(const model::Activity& last, const model::Activity& e, int64_t now) {
  if (e.kind.empty()) return false;
  if (last.file_id != e.file_id || last.user_id != e.user_id || last.agent != e.agent || last.kind != e.kind)
    return false;
  const std::optional<int64_t> age = util::checked_sub(now, last.at);
  return age && *age <= kRepeatWindow;
}

// Removes the marked entries; the others keep their order.
void drop(std::vector<model::Activity>& log, const std::vector<bool>& gone) {
  size_t kept = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (gone[i]) continue;
    if (kept != i) log[kept] = std::move(log[i]);
    ++kept;
  }
  log.resize(kept);
}

// The team's oldest entries beyond its share.
void cap_team(std::vector<model::Activity>& log, const std::string& team_id) {
  size_t count = static_cast<size_t>(
      std::count_if(log.begin(), log.end(), [&](const model::Activity& a) { return a.team_id == team_id; }));
  if (count <= kPerTeam) return;
  std::vector<bool> gone(log.size(), false);
  for (size_t i = 0, excess = count - kPerTeam; excess > 0; ++i) {
    if (log[i].team_id != team_id) continue;
    gone[i] = true;
    --excess;
  }
  drop(log, gone);
}

// While the log is too long, the team with the most entries loses its oldest one. Among teams
// of equal size, the one whose oldest entry is older gives way. The removals are worked out
// first and made in one pass, so a long log read from disk costs no more than a short one.
void cap_all(std::vector<model::Activity>& log) {
  if (log.size() <= kInAll) return;
  std::map<std::string_view, std::deque<size_t>> by_team;  // positions, oldest first
  for (size_t i = 0; i < log.size(); ++i) by_team[log[i].team_id].push_back(i);
  std::vector<bool> gone(log.size(), false);
  for (size_t left = log.size(); left > kInAll; --left) {
    std::deque<size_t>* pick = nullptr;
    for (auto& [team, positions] : by_team) {
      if (positions.empty()) continue;
      if (!pick || positions.size() > pick->size() ||
          (positions.size() == pick->size() && positions.front() < pick->front()))
        pick = &positions;
    }
    gone[pick->front()] = true;
    pick->pop_front();
  }
  drop(log, gone);
}

}  // namespace

Outcome apply(Workspace& ws, const Actor& actor, LogActivity&& op) {
  if (actor.as_client()) return deny("Clients can't log agent activity");
  const std::string user = *user_of(actor);
  model::Activity& e = op.activity;

  // The rights follow the kind as sent.
  if (e.kind == "comment") {
    if (auto s = ws.file_comment_check(actor, e.file_id); !s) return std::move(s).take_error();
    if (std::find(kCommentTexts.begin(), kCommentTexts.end(), e.text) == kCommentTexts.end())
      return deny("Unknown comment activity");
  } else if (auto s = ws.file_edit_check(actor, e.file_id); !s) {
    return std::move(s).take_error();
  }

  std::string agent = actor.as_agent() ? actor.as_agent()->agent : short_text(e.agent, kAgentName);
  if (agent.empty()) agent = "AI agent";
  e.user_id = user;
  e.agent = std::move(agent);
  e.text = short_text(e.text, kText);
  e.kind = short_text(e.kind, kKind);
  if (e.text.empty()) return deny("Say what the agent did");

  const int64_t now = util::now();
  e.at = now;
  if (e.kind != "comment") ws.file_mut(e.file_id)->note_editor(e.user_id, e.agent, now);

  auto& log = ws.activity;
  // A resent entry changes nothing more, also when it is the newest one: the id is looked at
  // before the repetition, so sending the same operation twice cannot move its time.
  if (std::any_of(log.begin(), log.end(), [&](const model::Activity& a) { return a.id == e.id; }))
    return Rev::Keep;
  if (!log.empty() && repeats(log.back(), e, now)) {
    log.back().text = std::move(e.text);
    log.back().at = now;
    return Rev::Raise;
  }

  e.team_id = ws.team_of_file(e.file_id);
  const std::string team_id = e.team_id;
  log.push_back(std::move(e));
  cap_team(log, team_id);
  cap_all(log);
  return Rev::Raise;
}

}  // namespace ops::cases

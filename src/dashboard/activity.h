#pragma once
// What the dashboard's agent-activity panel shows, decided apart from drawing: the live pill,
// one card per agent at work, the list of live rows followed by the newest log entries (six
// places in all, live rows first), whether "Today" shows, and what each click leads to. A pure
// function over the workspace, the live agents of the frame and the time; the ImGui code in
// activity_panel.cpp lays it out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/live.h"
#include "model/records.h"

namespace dashboard {

// The list holds at most this many rows while agents are at work and entries wait.
inline constexpr size_t kActivityPlaces = 6;
// "Today" shows while the newest entry listed is younger than this, in seconds.
inline constexpr int64_t kDaySeconds = 86'400;

inline constexpr std::string_view kNothingYet = "Nothing yet. When Claude works in a file through MCP, it shows here.";

// Where following an agent leads: its file, and the presence the editor follows there.
struct FollowTarget {
  std::string file_id;
  std::string presence_id;
  bool operator==(const FollowTarget&) const = default;
};

// One agent at work.
struct AgentCard {
  std::string title;  // "{} is working"
  std::string text;   // "Working in …: …. Your edits there may be overwritten."
  FollowTarget follow;
  bool operator==(const AgentCard&) const = default;
};

// One row of the list: a live item (follows its agent) or a log entry (opens its file).
struct ActivityRow {
  std::string text;
  std::string sub;
  bool live = false;
  std::optional<FollowTarget> follow;  // live rows
  std::string open;                    // the file a log entry's click opens
  bool operator==(const ActivityRow&) const = default;
};

struct ActivityPanel {
  size_t live = 0;        // live items in all; the pill "{} live" shows above 0
  std::vector<AgentCard> cards;
  bool today = false;
  std::vector<ActivityRow> rows;
  bool nothing = false;   // neither a live item nor an entry: kNothingYet shows
};

// "Working in {}: {}. Your edits there may be overwritten." for one agent's files.
std::string working_text(const Live& agent);

// The panel for `viewer` (entries of files they may not see are skipped like those of deleted
// files), with `now` in Unix seconds.
ActivityPanel activity_panel(const model::Workspace& ws, std::string_view viewer, const std::vector<Live>& live,
                             int64_t now);

}  // namespace dashboard

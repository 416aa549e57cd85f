#pragma once
// Which files the dashboard shows: the section's or project's files of the team space on show,
// narrowed by the search text and the kind filter, in the chosen order. Pure functions over
// the workspace, computed again every frame; the frame holds the hub's lock while it uses them.
//
// Search and the name order compare folded text: full Unicode lower case, decomposed, with
// the combining marks left out, so "Kafejnīca", "Crème brûlée" and "Ålesund" are found by
// "kafejnica", "creme brulee" and "alesund" and sort beside the plain letters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace dashboard {

// The sections of the sidebar (App.nav).
enum Nav : uint8_t { kRecent = 0, kShared = 1, kArchive = 2, kActivity = 3 };
// The kind filters (App.filter) and orders (App.sort).
enum Filter : uint8_t { kAllFiles = 0, kDesigns = 1, kPrototypes = 2, kWorking = 3 };
enum Sort : uint8_t { kLastEdited = 0, kByName = 1, kByProject = 2 };

// The text folded for comparing: lower case, decomposed, without combining marks.
std::string fold(std::string_view text);
// Every word of `query` (already folded) occurs in the folded text; a query without words
// matches everything.
bool matches(std::string_view text, std::string_view query);

// The workspace's files of team `team` that `user` may see and whose project exists, in
// workspace order.
std::vector<const model::File*> team_files(const model::Workspace& ws, std::string_view user, std::string_view team);
// Files shared with `user` that they cannot reach through a project (missing or hidden), in
// workspace order; archived ones too.
std::vector<const model::File*> shared_only(const model::Workspace& ws, std::string_view user);

// What decides the list: the dashboard's fields of the App.
struct Query {
  uint8_t nav = kRecent;
  std::optional<std::string> project;
  std::string search;
  uint8_t filter = kAllFiles;
  uint8_t sort = kLastEdited;
};

// The list on show and the number of files before the kind filter.
struct Listing {
  std::vector<const model::File*> files;
  size_t count = 0;
};

// The dashboard's list for `viewer` in team `team` ("" for none). The pointers stay valid
// while the workspace's file list is not changed.
Listing list_files(const model::Workspace& ws, std::string_view viewer, std::string_view team, const Query& q);

}  // namespace dashboard

#pragma once
// Who is changing what in a file: the agents' presence records (the nodes each one marks as
// worked on) summed up per file, for the canvas's marks and the follow view.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hub/hub.h"
#include "model/records.h"

namespace ai {

// One agent's work in one file.
struct Work {
  std::string id;    // the presence's user id ("agent:" and its key)
  std::string name;  // the agent's display name
  std::vector<std::string> nodes;      // worked-on ids that name nodes of the file, in order
  std::vector<std::string> artboards;  // their distinct top-most ancestors, first seen first
  std::vector<std::string> pages;      // those artboards' distinct non-empty pages

  bool operator==(const Work&) const = default;
};

// The summary of a file.
struct State {
  std::vector<Work> works;                       // in the workspace's presence order
  std::set<std::string> nodes;                   // every node of any work
  std::map<std::string, std::string> artboards;  // artboard id → the first agent on it
  std::map<std::string, std::string> pages;      // page id → the first agent on it
};

// The agents at work in `file`, from the hub's presence list. Hub lock held.
State state(const hub::Hub& hub, const model::File& file);

}  // namespace ai

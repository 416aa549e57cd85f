#pragma once
// Who is changing what in a file: the agents' presence records (the nodes each one marks as
// worked on) summed up per file, for the canvas's marks, the follow view, the tab bar and the
// dashboard; the sentence that says what an agent is doing, and the two marks drawn for agents.
#include <imgui.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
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

// What a work changes, in words: "Header, Button and 3 more on 2 artboards", or the artboard
// part alone when only artboards themselves are worked on.
std::string describe(const model::File& file, const Work& work);

// The names of the agents marked as working on something in the file, in presence order
// (whether the nodes still exist is not checked).
std::vector<std::string> busy(const std::vector<model::Presence>& presence, std::string_view file_id);

// The four-pointed sparkle of radius `r` centred at (cx, cy).
void spark(ImDrawList* dl, ImU32 color, float cx, float cy, float r);

// The animated marker of an agent at work: four small squares around (x, y) whose bright
// diagonal swaps every 0.6 s of `time`.
void quad(ImDrawList* dl, float x, float y, double time);

}  // namespace ai

#pragma once
// The starter workspace for fuzz targets, and placeholders for its ids: they are new on every
// run, so inputs name them @u0.. (people), @t0.. (teams), @p0.. (projects), @f0.. (files),
// @g0.. (pages) and @n0.. (nodes of the first file).
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "seed.h"

namespace fuzzing {

inline const seed::Starter& starter() {
  static const seed::Starter s = seed::starter();
  return s;
}

inline const std::vector<std::pair<std::string, std::string>>& placeholders() {
  static const auto list = [] {
    std::vector<std::pair<std::string, std::string>> out;
    const model::Workspace& ws = starter().workspace;
    auto add = [&out](char kind, size_t i, const std::string& id) {
      out.emplace_back("@" + std::string(1, kind) + std::to_string(i), id);
    };
    for (size_t i = 0; i < ws.users.size(); ++i) add('u', i, ws.users[i].id);
    for (size_t i = 0; i < ws.teams.size(); ++i) add('t', i, ws.teams[i].id);
    for (size_t i = 0; i < ws.projects.size(); ++i) add('p', i, ws.projects[i].id);
    for (size_t i = 0; i < ws.files.size(); ++i) add('f', i, ws.files[i].id);
    const model::File& first = ws.files.front();
    for (size_t i = 0; i < first.pages.size(); ++i) add('g', i, first.pages[i].id);
    for (size_t i = 0; i < first.nodes.size() && i < 40; ++i) add('n', i, first.nodes[i].id);
    // Longer names first, so "@n1" never eats the start of "@n12".
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return out;
  }();
  return list;
}

// The input with every placeholder replaced by the id it stands for.
inline std::string with_ids(std::string_view input) {
  std::string text(input);
  for (const auto& [name, id] : placeholders()) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + id.size()))
      text.replace(at, name.size(), id);
  }
  return text;
}

}  // namespace fuzzing

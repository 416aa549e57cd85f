// Random bytes as the body of a sync request, the way a team server receives them: every
// element of "ops" read as an operation and applied in order to the starter workspace as one
// of its members (validation, rights, repair and layout all run). Besides crashes, leaks and
// hangs it checks that the workspace an operation leaves behind still writes to JSON that reads
// back equal: nothing outside may store a value that a later read refuses.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/parse.h"
#include "json/print.h"
#include "model/read.h"
#include "model/write.h"
#include "ops/json.h"
#include "ops/op.h"
#include "seed.h"

namespace {

[[noreturn]] void broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

const seed::Starter& starter() {
  static const seed::Starter s = seed::starter();
  return s;
}

// The starter workspace's ids are new on every run, so inputs name them by placeholders:
// @u0.. people, @t0.. teams, @p0.. projects, @f0.. files, @g0.. pages and @n0.. nodes of the
// first file.
const std::vector<std::pair<std::string, std::string>>& placeholders() {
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

std::string with_ids(std::string_view input) {
  std::string text(input);
  for (const auto& [name, id] : placeholders()) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + id.size()))
      text.replace(at, name.size(), id);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto body = json::parse(with_ids(std::string_view(reinterpret_cast<const char*>(data), size)));
  if (!body.ok() || !body->is_object()) return 0;
  json::Value& list = (*body)["ops"];
  if (!list.is_array()) return 0;

  model::Workspace ws = starter().workspace;
  const model::Actor actor = model::Actor::member(starter().you);
  bool changed = false;
  for (json::Value& element : *list.as_array()) {
    auto op = ops::read_op_value(std::move(element));
    if (!op.ok()) continue;
    changed |= ws.apply(actor, std::move(op).value()).ok();
  }
  if (!changed) return 0;

  const std::string written = json::print(model::write_workspace_value(ws));
  auto again = model::read_workspace_text(written);
  if (!again.ok()) broken("the workspace after the operations does not read", again.error());
  if (!(*again == ws)) broken("the workspace after the operations reads differently", written);
  return 0;
}

#pragma once
// Four writers, each a desktop hub whose own sync client talks to one team server, change
// random fields of 20 shared layers at once. Each writer owns fields that no other writer
// touches, so every field of the server's file should end as the last value its owner set:
// one that does not was put back by another writer's change to a different field. Used by a
// short test and by the minute-long benchmark, which runs it also with whole layers sent.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hub/http.h"
#include "hub/hub.h"
#include "hub/router.h"
#include "ops/node_fields.h"
#include "ops/op.h"
#include "sync/sync.h"

namespace field_writers {

inline constexpr size_t kWriters = 4;
inline constexpr size_t kNodes = 20;

struct Tally {
  size_t writes = 0;    // changes made and acknowledged by the server
  size_t fields = 0;    // fields of the file that some writer changed
  size_t put_back = 0;  // of those, the ones the server does not hold at their owner's last value
};

namespace detail {

// The two fields of each writer, and how a writer gives one of them a value no one gave before.
struct Field {
  const char* name;
  void (*set)(model::Node&, uint32_t);
};
inline const std::array<std::array<Field, 2>, kWriters> kOwned{{
    {{{"x", [](model::Node& n, uint32_t c) { n.x = static_cast<float>(c); }},
      {"y", [](model::Node& n, uint32_t c) { n.y = static_cast<float>(c); }}}},
    {{{"style.fill",
       [](model::Node& n, uint32_t c) {
         char hex[8];
         std::snprintf(hex, sizeof hex, "#%06x", static_cast<unsigned>(c & 0xffffff));
         n.style.fill = std::string(hex);
       }},
      {"name", [](model::Node& n, uint32_t c) { n.name = "Layer " + std::to_string(c); }}}},
    {{{"text", [](model::Node& n, uint32_t c) { n.text = "Text " + std::to_string(c); }},
      {"style.radius", [](model::Node& n, uint32_t c) { n.style.radius = static_cast<float>(c); }}}},
    {{{"style.opacity", [](model::Node& n, uint32_t c) { n.style.opacity = static_cast<float>(c % 101) / 100.0f; }},
      {"tag", [](model::Node& n, uint32_t c) { n.tag = "t" + std::to_string(c); }}}},
}};

inline model::Workspace workspace() {
  model::Workspace ws;
  ws.teams = {{"T1", "Studio", {}}};
  for (size_t w = 0; w < kWriters; ++w) {
    const std::string id = "W" + std::to_string(w);
    ws.users.push_back({id, "Writer " + std::to_string(w), id + "@example.com", "#e5484d", "key-writer-" + id});
    ws.teams[0].members.push_back({id, w == 0 ? model::Role::Owner : model::Role::Editor});
  }
  ws.projects = {{"PR1", "T1", "Site", false, "W0", {}}};
  model::File f;
  f.id = "F1";
  f.project_id = "PR1";
  f.name = "Shared";
  f.created_by = "W0";
  f.pages = {{"P1", "Home", "", false}};
  for (size_t i = 0; i < kNodes; ++i) {
    model::Node n;
    n.id = "n" + std::to_string(i);
    n.kind = model::NodeKind::Rect;
    n.name = n.id;
    n.w = 100.0f;
    n.h = 40.0f;
    n.page = "P1";
    n.style.opacity = 1.0f;
    n.style.color = "#111111";
    n.style.font_size = 16.0f;
    n.style.font_weight = 400;
    f.nodes.push_back(std::move(n));
  }
  ws.files.push_back(std::move(f));
  return ws;
}

}  // namespace detail

// Runs the writers for `length`. With `name_fields` each change says which field it made (as
// every sender of ours does); without, it sends the whole layer as its writer last saw it.
inline Tally run(std::chrono::milliseconds length, bool name_fields, unsigned seed = 1) {
  hub::SharedHub server = hub::share(hub::Hub(detail::workspace(), std::nullopt, 0, "http://team.example"));
  auto started = hub::serve_handler("127.0.0.1:0", 8, [server](const hub::Request& r) { return hub::route(server, r); });
  if (!started) throw std::runtime_error(started.error());
  std::unique_ptr<hub::Server> http = std::move(started).value();
  const std::string address = "http://127.0.0.1:" + std::to_string(http->port());

  sync_client::Timing timing;
  timing.pause = std::chrono::milliseconds(1);
  std::array<hub::SharedHub, kWriters> writers;
  // Each writer's last change of each of its fields, per layer: (layer, field) -> the layer as sent.
  std::array<std::map<std::pair<std::string, std::string>, model::Node>, kWriters> last;
  std::array<size_t, kWriters> writes{};
  for (size_t w = 0; w < kWriters; ++w) {
    const std::string id = "W" + std::to_string(w);
    hub::Hub h(model::Workspace{}, id, 0, "http://127.0.0.1:1");
    h.remote = hub::Remote{address, "key-writer-" + id};
    writers[w] = hub::share(std::move(h));
    if (!sync_client::sync_once(writers[w], timing)) throw std::runtime_error("a writer could not sync");
  }

  std::atomic<uint32_t> counter{1};
  const auto end = std::chrono::steady_clock::now() + length;
  std::vector<std::thread> threads;
  for (size_t w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      std::mt19937 rng(seed * 977u + static_cast<unsigned>(w));
      while (std::chrono::steady_clock::now() < end) {
        // A few changes, then one exchange with the server: the others' changes of the same
        // interval are not yet in this writer's copy.
        const int burst = 1 + static_cast<int>(rng() % 3);
        for (int b = 0; b < burst; ++b) {
          hub::Locked h = writers[w]->lock();
          const model::File* file = h->workspace.file("F1");
          if (!file) break;
          const std::string id = "n" + std::to_string(rng() % kNodes);
          const detail::Field& field = detail::kOwned[w][rng() % 2];
          model::Node n = *file->node(id);
          field.set(n, counter.fetch_add(1));
          last[w][{id, field.name}] = n;
          ops::Op op = name_fields ? ops::Op(ops::upsert_changes(*file, {n})) : ops::Op(ops::UpsertNodes{"F1", {n}});
          if (h->submit(model::Actor::member("W" + std::to_string(w)), std::move(op))) ++writes[w];
        }
        sync_client::sync_once(writers[w], timing);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // What is still queued goes out.
  for (size_t round = 0; round < 10; ++round)
    for (const hub::SharedHub& w : writers)
      if (!w->lock()->outbox.empty()) sync_client::sync_once(w, timing);

  Tally out;
  {
    hub::Locked s = server->lock();
    const model::File& file = *s->workspace.file("F1");
    for (size_t w = 0; w < kWriters; ++w) {
      out.writes += writes[w];
      for (const auto& [key, sent] : last[w]) {
        ++out.fields;
        const std::vector<std::string> differ = ops::changed_fields(*file.node(key.first), sent);
        if (std::find(differ.begin(), differ.end(), key.second) != differ.end()) ++out.put_back;
      }
    }
  }
  http->stop();
  return out;
}

}  // namespace field_writers

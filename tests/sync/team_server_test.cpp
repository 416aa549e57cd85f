// The sync client against a real team-server hub in the same process.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "fixture.h"
#include "history.h"
#include "hub/router.h"
#include "util/clock.h"

namespace {

using namespace synctest;

// A team server on a free local port holding `workspace()`, whose people sign in with their
// personal keys. `before` runs on every request before the hub answers it.
struct TeamServer {
  hub::SharedHub shared;
  std::unique_ptr<hub::Server> server;
  std::function<void(const hub::Request&)> before;

  TeamServer() {
    shared = hub::share(hub::Hub(workspace(), std::nullopt, 0, "http://team.example"));
    // Port 0 lets the system pick a free port, which `url()` then reads back from the running
    // server. The handler captures `this`, so the struct has to stay at one address while the
    // server runs.
    auto started = hub::serve_handler("127.0.0.1:0", 4, [this](const hub::Request& r) {
      if (before) before(r);
      return hub::route(shared, r);
    });
    if (!started) throw std::runtime_error(started.error());
    server = std::move(started).value();
  }
  // Members are destroyed in reverse order, so `before` would go first while the server could
  // still be calling it. Stopping the server here comes ahead of that.
  ~TeamServer() { server->stop(); }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(server->port()); }
};

// A desktop hub signed in to the team server as Ann, with nothing of the team's yet.
hub::SharedHub signed_in(const TeamServer& team) {
  // The desk starts from an empty workspace, so the files a test finds there after an exchange
  // came from the team server.
  auto desk = desktop(team.url(), model::Workspace{});
  with(desk, [](hub::Hub& h) { h.remote->token = "key-ann-0123456789"; });
  return desk;
}

TEST(TeamServer, OnlineAndHowManyAreHere) {
  TeamServer team;
  auto desk = signed_in(team);
  ASSERT_TRUE(sync_client::sync_once(desk, fast()));
  with(desk, [](hub::Hub& h) {
    EXPECT_EQ(h.status, "Online");
    EXPECT_EQ(h.workspace.files.size(), 2u) << "the view arrived";
  });

  with(team.shared, [](hub::Hub& h) {
    int64_t now = util::now();
    for (auto [user, file, client] : {std::tuple{"U2", "F1", "ben-1"}, {"U3", "F2", "cleo-1"}, {"U1", "F2", "ann-laptop"}}) {
      model::Presence p = presence(user, file, client);
      p.seen = now;
      h.workspace.presence.push_back(p);
    }
    // The agent shares the client id `ben-1` with U2 but has its own user id. With the three
    // people that makes four entries, the number the status is expected to show.
    model::Presence agent = presence("agent:0000000000000000", "F1", "ben-1", true);
    agent.seen = now;
    h.workspace.presence.push_back(agent);
  });
  ASSERT_TRUE(sync_client::sync_once(desk, fast()));
  EXPECT_EQ(with(desk, [](hub::Hub& h) { return h.status; }), "Online · 4 here");
}

TEST(TeamServer, OperationQueuedDuringAnExchangeIsReplayedThenSent) {
  TeamServer team;
  auto desk = signed_in(team);
  ASSERT_TRUE(sync_client::sync_once(desk, fast()));  // the team's workspace arrives

  bool queued = false;
  // This runs while the server handles the exchange, after the desk has sent its request, so
  // `late` misses that request. The `queued` flag keeps the next exchange from submitting it
  // again.
  team.before = [&](const hub::Request& r) {
    if (r.url != "/api/sync" || queued) return;
    queued = true;
    // Taking the desk's lock here works only if the sync client has let go of it while it waits
    // for the reply; otherwise each side would wait for the other.
    hub::Locked h = desk->lock();
    ASSERT_TRUE(h->submit(model::Actor::member("U1"), upsert("late", "Late")));
  };
  with(desk, [](hub::Hub& h) { ASSERT_TRUE(h.submit(model::Actor::member("U1"), upsert("early", "Early"))); });

  ASSERT_TRUE(sync_client::sync_once(desk, fast()));
  with(desk, [](hub::Hub& h) {
    EXPECT_NE(h.workspace.files[0].node("early"), nullptr) << "in the team server's view";
    EXPECT_NE(h.workspace.files[0].node("late"), nullptr) << "replayed on the view";
    // `early` was accepted and has left the outbox. `late` stays there, since being replayed on
    // the desk's view does not count as being sent.
    EXPECT_EQ(h.outbox, std::vector<ops::Op>{upsert("late", "Late")});
  });
  with(team.shared, [](hub::Hub& h) {
    EXPECT_NE(h.workspace.files[0].node("early"), nullptr);
    EXPECT_EQ(h.workspace.files[0].node("late"), nullptr);
  });

  ASSERT_TRUE(sync_client::sync_once(desk, fast()));
  with(desk, [](hub::Hub& h) { EXPECT_TRUE(h.outbox.empty()); });
  with(team.shared, [](hub::Hub& h) { EXPECT_NE(h.workspace.files[0].node("late"), nullptr); });
}

TEST(TeamServer, PinningACommentReachesTheServerAndComesBackInTheView) {
  TeamServer team;
  with(team.shared, [](hub::Hub& h) {
    model::Comment c = ops::new_comment(std::string("F1-root"), "Ann", "Bigger", 12.0f, 3.0f);
    c.id = "C1";
    h.workspace.file_mut("F1")->comments.push_back(c);
  });
  auto desk = signed_in(team);
  ASSERT_TRUE(sync_client::sync_once(desk, fast()));
  // A deletion lets go of the pin; the undo brings the node back and pins the comment again.
  with(desk, [](hub::Hub& h) {
    const model::Actor ann = model::Actor::member("U1");
    // A copy, not a reference: the deletion below takes the node out of the workspace, and the
    // upsert needs its full contents to bring it back.
    const model::Node root = *h.workspace.file("F1")->node("F1-root");
    ASSERT_TRUE(h.submit(ann, ops::DeleteNodes{"F1", {"F1-root"}}));
    ASSERT_TRUE(h.submit(ann, ops::UpsertNodes{"F1", {root}}));
    ASSERT_TRUE(h.submit(ann, ops::PinComment{"F1", "C1", std::string("F1-root"), 12.0f, 3.0f}));
  });
  ASSERT_TRUE(sync_client::sync_once(desk, fast()));
  for (const hub::SharedHub& side : {team.shared, desk}) {
    with(side, [](hub::Hub& h) {
      const model::Comment& c = h.workspace.file("F1")->comments.at(0);
      EXPECT_EQ(c.node_id, std::optional<std::string>("F1-root"));
      EXPECT_EQ(c.x, 12.0f);
      EXPECT_EQ(c.y, 3.0f);
    });
  }
  with(desk, [](hub::Hub& h) { EXPECT_TRUE(h.outbox.empty()); });
}

// Ann makes a frame, an agent fills it on the server, Ann undoes and redoes the frame from her
// window's history: the agent's layers come back on the server and in Ann's next view.
TEST(TeamServer, UndoAndRedoOfAFrameAnAgentFilledKeepTheAgentsLayersEverywhere) {
  TeamServer team;
  auto desk = signed_in(team);
  ASSERT_TRUE(sync_client::sync_once(desk, fast()));
  history::History ann_history;
  const model::Actor ann = model::Actor::member("U1");
  with(desk, [&](hub::Hub& h) {
    // Copied before the submit, because `submit` changes the workspace at once and the recorded
    // step is the difference between the two node lists.
    std::vector<model::Node> before = h.workspace.file("F1")->nodes;
    model::Node frame = node("frame", "Frame");
    frame.parent = "F1-root";
    frame.page.clear();
    ASSERT_TRUE(h.submit(ann, ops::UpsertNodes{"F1", {frame}}));
    ann_history.record(*history::Step::diff("F1", before, h.workspace.file("F1")->nodes));
  });
  ASSERT_TRUE(sync_client::sync_once(desk, fast()));
  // The agent's change goes directly into the server's hub. Ann's recorded step knows only the
  // frame, and her desk learns of `l1` and `l2` in the next exchange.
  with(team.shared, [](hub::Hub& h) {
    std::vector<model::Node> layers;
    for (const char* id : {"l1", "l2"}) {
      layers.push_back(node(id, id));
      layers.back().parent = "frame";
      layers.back().page.clear();
    }
    ASSERT_TRUE(h.submit(model::Actor::agent("U2", "Claude"), ops::UpsertNodes{"F1", layers}));
  });
  ASSERT_TRUE(sync_client::sync_once(desk, fast()));
  // False undoes and true redoes. Each is followed by its own exchange, so the server has applied
  // the undo before the redo is worked out.
  for (bool redo : {false, true}) {
    with(desk, [&](hub::Hub& h) {
      // The step is worked out against the current workspace, which holds the layers added after
      // it was recorded.
      auto r = ann_history.step(h.workspace, redo);
      ASSERT_TRUE(r);
      for (ops::Op& op : r->ops) ASSERT_TRUE(h.submit(ann, std::move(op)));
    });
    ASSERT_TRUE(sync_client::sync_once(desk, fast()));
  }
  for (const hub::SharedHub& side : {team.shared, desk}) {
    with(side, [](hub::Hub& h) {
      EXPECT_EQ(history::siblings(h.workspace.file("F1")->nodes, std::string("frame")),
                (std::vector<std::string>{"l1", "l2"}));
    });
  }
}

TEST(TeamServer, OwnAgentsAreKeptAndNotDuplicated) {
  TeamServer team;
  auto desk = signed_in(team);
  ASSERT_TRUE(sync_client::sync_once(desk, fast()));
  model::Presence agent = presence(kAgentKey, "F1", "", true);
  agent.name = "Claude";
  agent.working_on = {"F1-root"};
  with(desk, [&](hub::Hub& h) {
    // The desk's own client id marks the agent as one that runs here, not one that came from the
    // server.
    agent.client = h.client_id;
    agent.seen = util::now();
    h.workspace.presence.push_back(agent);
  });
  // Several rounds, because an agent sent back by the server and added beside the local one would
  // pile up with each exchange.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sync_client::sync_once(desk, fast()));
  with(desk, [&](hub::Hub& h) {
    size_t copies = std::count_if(h.workspace.presence.begin(), h.workspace.presence.end(),
                                  [](const model::Presence& p) { return p.user_id == kAgentKey; });
    EXPECT_EQ(copies, 1u);
    // No count follows "Online", so the desk's own agent does not count as somebody else being
    // here.
    EXPECT_EQ(h.status, "Online");
  });
}

TEST(TeamServer, LargeOutboxReachesTheServerInFullAndInOrder) {
  TeamServer team;
  auto desk = signed_in(team);
  ASSERT_TRUE(sync_client::sync_once(desk, fast()));
  std::vector<std::string> ids;
  with(desk, [&](hub::Hub& h) {
    for (int i = 0; i < 90; ++i) {
      ids.push_back("big" + std::to_string(i));
      model::Node n = node(ids.back());
      n.text = std::string(105 * 1024, static_cast<char>('a' + i % 26));  // 90 × 105 KiB > 9 MiB
      ASSERT_TRUE(h.submit(model::Actor::member("U1"), ops::UpsertNodes{"F1", {n}}));
    }
  });
  // Megabytes each way under the sanitizers: the exchange gets more than a client's usual limit,
  // so that a busy machine does not turn slowness into a lost connection.
  sync_client::Timing slow = fast();
  slow.limit = std::chrono::seconds(60);
  // The outbox may take several exchanges to drain. The loop stops as soon as it is empty and
  // gives up after ten, which the check below then reports.
  for (int i = 0; i < 10 && !with(desk, [](hub::Hub& h) { return h.outbox.empty(); }); ++i) {
    ASSERT_TRUE(sync_client::sync_once(desk, slow));
    ASSERT_EQ(with(desk, [](hub::Hub& h) { return h.status; }), "Online");
  }
  with(desk, [](hub::Hub& h) {
    EXPECT_TRUE(h.outbox.empty());
    // The message is built only when the check fails, so `front()` is not reached on an empty
    // list.
    EXPECT_TRUE(h.notes.empty()) << h.notes.front().second;
  });
  with(team.shared, [&](hub::Hub& h) {
    std::vector<std::string> got;
    for (const model::Node& n : h.workspace.files[0].nodes)
      if (n.id.starts_with("big")) got.push_back(n.id);
    EXPECT_EQ(got, ids);
    EXPECT_EQ(h.workspace.files[0].node("big89")->text.size(), 105u * 1024);
  });
}

TEST(TeamServer, OneOperationLargerThanTheServerTakesIsReportedAndTheRestGoes) {
  TeamServer team;
  auto desk = signed_in(team);
  ASSERT_TRUE(sync_client::sync_once(desk, fast()));
  with(desk, [&](hub::Hub& h) {
    model::Node huge = node("huge");
    // The text alone is over the body limit, so no way of splitting the outbox could fit this
    // operation into a request.
    huge.text = std::string(hub::kMaxBody + 1024, 'h');
    ASSERT_TRUE(h.submit(model::Actor::member("U1"), ops::UpsertNodes{"F1", {huge}}));
    ASSERT_TRUE(h.submit(model::Actor::member("U1"), upsert("after")));
  });
  ASSERT_TRUE(sync_client::sync_once(desk, fast()));
  with(desk, [](hub::Hub& h) {
    ASSERT_EQ(h.notes.size(), 1u);
    // The operation's text is cut to its first 40 characters, which is why it stops in the middle
    // of a word at `[Nod`.
    EXPECT_EQ(h.notes[0].second,
              "Server refused a change: UpsertNodes { file_id: \"F1\", nodes: [Nod: "
              "Too many changes in one request; send them in smaller parts");
    // The refused operation is dropped, not tried again, and the one behind it still waits for the
    // next exchange.
    EXPECT_EQ(h.outbox, std::vector<ops::Op>{upsert("after")});
  });
  ASSERT_TRUE(sync_client::sync_once(desk, fast()));
  with(desk, [](hub::Hub& h) {
    EXPECT_TRUE(h.outbox.empty());
    EXPECT_EQ(h.status, "Online");
    EXPECT_EQ(h.workspace.files[0].node("huge"), nullptr) << "the team server's view has the last word";
    EXPECT_NE(h.workspace.files[0].node("after"), nullptr);
  });
}

TEST(TeamServer, ThreadsRunAgainstTheTeamServerUntilSignOut) {
  TeamServer team;
  auto desk = signed_in(team);
  with(desk, [](hub::Hub& h) { h.open_file = "F1"; });
  hub::Remote remote = with(desk, [](hub::Hub& h) { return *h.remote; });
  std::thread sync_thread([&] { sync_client::run(desk, fast()); });
  std::thread presence_thread([&] { sync_client::run_presence(desk, remote, fast()); });
  bool online = false;
  // Up to 2000 rounds of 5 ms, so at least 10 seconds before giving up. A prefix is compared
  // because a count may follow "Online".
  for (int i = 0; i < 2000 && !online; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    online = with(desk, [](hub::Hub& h) { return h.status.starts_with("Online"); });
  }
  // `EXPECT`, not `ASSERT`: returning early would destroy two joinable threads, which terminates
  // the process. The sign-out has to come before the joins, as it is what ends both loops.
  EXPECT_TRUE(online);
  with(desk, [](hub::Hub& h) { h.remote.reset(); });
  sync_thread.join();
  presence_thread.join();
}

}  // namespace

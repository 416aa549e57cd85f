// One sync cycle and one presence round against a small fake team server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/fake_server.h"
#include "fixture.h"
#include "model/read.h"

namespace {

using namespace synctest;

// A fake server that queues `late` in the desktop hub while it handles the request (as the
// window would during an exchange), then answers `reply`.
struct Queueing {
  // Null until the fake server is up, because the hub needs the server's URL. The handler reads it
  // when a request arrives, so a test must set it before its first sync_once.
  hub::SharedHub desk;
  std::vector<ops::Op> late;
  hub::Reply reply;

  // The handler captures this object, so it is declared before the FakeServer that uses it and is
  // destroyed after it. It takes the hub's lock, which counts on sync_once leaving that lock free
  // while it waits for the answer.
  hub::Handler handler() {
    return [this](const hub::Request&) {
      hub::Locked h = desk->lock();
      // The operations are copied, not moved, so a second request would queue them again.
      for (const ops::Op& op : late) h->outbox.push_back(op);
      return reply;
    };
  }
};

// Each answer here counts as no answer at all: the batch returns to the outbox, the cycle reports
// true so that its thread goes on, and neither the workspace nor the notes change.
TEST(SyncCycle, FailedExchangesPutTheOperationsBackInFront) {
  struct Case {
    std::string what;
    hub::Reply reply;
  };
  // A 200 is a failure too when its body is not JSON; the cut case keeps the first 100 characters
  // of a real answer, which leaves its object unclosed. The 413 belongs here because two
  // operations were sent; with a single one it is handled differently, as
  // OneOperationTooLargeForTheServerIsReportedAndDropped shows.
  const Case cases[] = {
      {"500", json_reply(500, R"({"error":"Internal error"})")},
      {"502 page", hub::Reply{"<html>Bad gateway</html>", {}, "text/html", 502}},
      {"200 not JSON", hub::Reply{"<html>ok</html>", {}, "text/html", 200}},
      {"200 cut JSON", json_reply(200, sync_reply(workspace()).substr(0, 100))},
      {"404", json_reply(404, R"({"error":"Not found"})")},
      {"413 for several", json_reply(413, R"({"error":"Too large"})")},
  };
  for (const Case& c : cases) {
    Queueing q{nullptr, {upsert("late")}, c.reply};
    FakeServer server(q.handler());
    q.desk = desktop(server.url());
    with(q.desk, [](hub::Hub& h) { h.outbox = {upsert("a"), upsert("b")}; });
    // The operations sit in the outbox without having been applied, so this text holds neither "a"
    // nor "b". Comparing printed workspaces covers each field that is written out.
    const std::string before = with(q.desk, [](hub::Hub& h) { return written(h.workspace); });

    EXPECT_TRUE(sync_client::sync_once(q.desk, fast())) << c.what;

    auto seen = server.seen();
    // An assertion that stops the test, since the next lines index the first request. It also
    // shows that one cycle makes one attempt and does not retry by itself.
    ASSERT_EQ(seen.size(), 1u) << c.what;
    EXPECT_EQ(seen[0].url, "/api/sync");
    EXPECT_EQ(ops_of(seen[0].body), (std::vector<ops::Op>{upsert("a"), upsert("b")})) << c.what;
    with(q.desk, [&](hub::Hub& h) {
      // "late" was pushed while "a" and "b" were out, so appending them on return would give late,
      // a, b. That would replay an older change over a newer one to the same node.
      EXPECT_EQ(h.outbox, (std::vector<ops::Op>{upsert("a"), upsert("b"), upsert("late")})) << c.what;
      EXPECT_EQ(h.status, "Reconnecting…") << c.what;
      EXPECT_EQ(written(h.workspace), before) << c.what;
      EXPECT_TRUE(h.notes.empty()) << c.what;
    });
  }
}

TEST(SyncCycle, NoConnectionAndSlowAnswersAreFailuresToo) {
  {
    auto desk = desktop(dead_url());
    with(desk, [](hub::Hub& h) { h.outbox = {upsert("a")}; });
    EXPECT_TRUE(sync_client::sync_once(desk, fast()));
    with(desk, [](hub::Hub& h) {
      EXPECT_EQ(h.outbox, std::vector<ops::Op>{upsert("a")});
      EXPECT_EQ(h.status, "Reconnecting…");
    });
  }
  {
    FakeServer server(json_reply(200, sync_reply(workspace())));
    // The server keeps its answer back until release, so the 200 ms limit below is what ends the
    // exchange. The answer itself would have been a good one.
    server.hold();
    auto desk = desktop(server.url());
    with(desk, [](hub::Hub& h) { h.outbox = {upsert("a")}; });
    sync_client::Timing t = fast();
    t.limit = std::chrono::milliseconds(200);
    EXPECT_TRUE(sync_client::sync_once(desk, t));
    // Released after sync_once has returned, so the call cannot have ended because of the answer.
    server.release();
    with(desk, [](hub::Hub& h) {
      EXPECT_EQ(h.outbox, std::vector<ops::Op>{upsert("a")});
      EXPECT_EQ(h.status, "Reconnecting…");
    });
  }
}

// A 401 is the failure that ends the thread. The operations still go back in front of the one
// queued meanwhile, ready for a new sign-in, and the status says what the user has to do.
TEST(SyncCycle, RefusedSessionSignsOutAndKeepsTheOperations) {
  Queueing q{nullptr, {upsert("late")}, json_reply(401, R"({"error":"Sign in first"})")};
  FakeServer server(q.handler());
  q.desk = desktop(server.url());
  with(q.desk, [](hub::Hub& h) { h.outbox = {upsert("a")}; });
  EXPECT_FALSE(sync_client::sync_once(q.desk, fast())) << "the thread ends";
  with(q.desk, [](hub::Hub& h) {
    EXPECT_EQ(h.outbox, (std::vector<ops::Op>{upsert("a"), upsert("late")}));
    EXPECT_EQ(h.status, "Signed out – sign in again");
  });
}

TEST(SyncCycle, TeamServerHubStopsAfterAFailedCycle) {
  auto desk = desktop(dead_url());
  // A hub without a signed-in user. The same dead connection gives true for a desktop hub, so the
  // false below comes from this field alone.
  with(desk, [](hub::Hub& h) { h.me.reset(); });
  EXPECT_FALSE(sync_client::sync_once(desk, fast()));
  with(desk, [](hub::Hub& h) { EXPECT_EQ(h.status, "Reconnecting…"); });
}

// The session is changed from inside the request handler, once by sign-out and once by a new
// token. The answer then belongs to a session that is over: its view is not taken, and "old" is
// not put back, or it would be sent under the new session.
TEST(SyncCycle, AnotherSessionDuringTheExchangeDropsItsOperations) {
  for (bool sign_out : {true, false}) {
    // Declared before the server because the handler refers to it, and filled in afterwards when
    // the URL is known.
    hub::SharedHub desk;
    FakeServer server([&](const hub::Request&) {
      hub::Locked h = desk->lock();
      if (sign_out)
        h->remote.reset();
      else
        h->remote->token = "new-session";
      // Queued after the session changed, so it belongs to the new one and has to survive while
      // "old" disappears.
      h->outbox.push_back(upsert("new"));
      return json_reply(200, sync_reply(workspace()));
    });
    desk = desktop(server.url());
    with(desk, [](hub::Hub& h) { h.outbox = {upsert("old")}; });
    const std::string before = with(desk, [](hub::Hub& h) { return written(h.workspace); });
    EXPECT_FALSE(sync_client::sync_once(desk, fast()));
    with(desk, [&](hub::Hub& h) {
      EXPECT_EQ(h.outbox, std::vector<ops::Op>{upsert("new")});
      // Still the text set by desktop(): a cycle whose session has gone writes no status, neither
      // "Online" nor "Reconnecting…".
      EXPECT_EQ(h.status, "Connecting…");
      EXPECT_EQ(written(h.workspace), before);
    });
  }
  auto desk = desktop("http://127.0.0.1:1");
  with(desk, [](hub::Hub& h) { h.remote.reset(); });
  EXPECT_FALSE(sync_client::sync_once(desk, fast())) << "no remote: nothing is sent";
}

// A body that parses as JSON counts as an answer, even with no view, a malformed view or a top
// level that is not an object. The batch is therefore done and the status is "Online", but the
// workspace stays as it was.
TEST(SyncCycle, AnswerWithoutAReadableViewKeepsTheWorkspace) {
  // The number 5 among the errors is deliberate: entries that are not strings are skipped, so this
  // list of three gives the two notes checked at the end.
  const std::string views[] = {R"({"errors":["RenameFile { id: \"F1\": No such file",5,"b"],"me":"U1"})",
                               R"({"errors":[],"me":"U1","view":{"users":5}})",
                               R"({"errors":[],"me":"U1","view":null})", R"([1,2])", "null"};
  for (const std::string& body : views) {
    FakeServer server(json_reply(200, body));
    auto desk = desktop(server.url());
    with(desk, [](hub::Hub& h) { h.outbox = {upsert("a")}; });
    const std::string before = with(desk, [](hub::Hub& h) { return written(h.workspace); });
    EXPECT_TRUE(sync_client::sync_once(desk, fast())) << body;
    with(desk, [&](hub::Hub& h) {
      EXPECT_EQ(written(h.workspace), before) << body;
      EXPECT_TRUE(h.outbox.empty()) << "a JSON answer takes the operations: " << body;
      EXPECT_EQ(h.status, "Online") << body;
    });
  }
  // Here the outbox is empty, which shows that errors in an answer become notes even when the
  // request carried no operations.
  FakeServer server(json_reply(200, views[0]));
  auto desk = desktop(server.url());
  EXPECT_TRUE(sync_client::sync_once(desk, fast()));
  with(desk, [](hub::Hub& h) {
    // The check on the size stops this lambda before the indexing below could go past the end.
    ASSERT_EQ(h.notes.size(), 2u);
    EXPECT_EQ(h.notes[0].second, R"(Server refused a change: RenameFile { id: "F1": No such file)");
    EXPECT_EQ(h.notes[1].second, "Server refused a change: b");
  });
}

// A lone operation that is too large would be refused again on each attempt and block those behind
// it. It is dropped, and the note joins the operation's printed form to the server's own error
// text.
TEST(SyncCycle, OneOperationTooLargeForTheServerIsReportedAndDropped) {
  FakeServer server(json_reply(413, R"({"error":"The request is too large"})"));
  auto desk = desktop(server.url());
  with(desk, [](hub::Hub& h) { h.outbox = {ops::RenameFile{"F1", "Huge"}}; });
  EXPECT_TRUE(sync_client::sync_once(desk, fast()));
  with(desk, [](hub::Hub& h) {
    EXPECT_TRUE(h.outbox.empty());
    ASSERT_EQ(h.notes.size(), 1u);
    EXPECT_EQ(h.notes[0].second, R"(Server refused a change: RenameFile { id: "F1", name: "Huge" }: The request is too large)");
  });
}

// Unlike a 500, a 400 means that sending the same batch again cannot help. Two operations are lost
// but one note is written, because the error is about the batch and names no operation.
TEST(SyncCycle, ABatchTheServerCouldNotReadIsSaidOnceAndDroppedAlone) {
  Queueing q{nullptr, {upsert("late")}, json_reply(400, R"({"error":"The changes did not read: number out of range"})")};
  FakeServer server(q.handler());
  q.desk = desktop(server.url());
  with(q.desk, [](hub::Hub& h) { h.outbox = {upsert("a"), upsert("b")}; });
  EXPECT_TRUE(sync_client::sync_once(q.desk, fast()));
  with(q.desk, [](hub::Hub& h) {
    // The batch sent is gone; the change queued meanwhile waits for the next cycle.
    EXPECT_EQ(h.outbox, std::vector<ops::Op>{upsert("late")});
    ASSERT_EQ(h.notes.size(), 1u);
    EXPECT_EQ(h.notes[0].second, "Not saved: The changes did not read: number out of range");
  });
}

// A batch whose answer never came goes again as it was: the same operations under the same id,
// without those queued meanwhile, so the team server applies it once. Once answered, the next
// batch has an id of its own.
TEST(SyncCycle, ABatchWithoutAnAnswerGoesAgainAloneUnderItsId) {
  // Counts the requests so that "late" is queued during the first one alone, and so that the first
  // two get a 500 and later ones a good answer.
  int calls = 0;
  Queueing q{nullptr, {}, {}};
  FakeServer server([&](const hub::Request&) {
    ++calls;
    if (calls == 1) {
      hub::Locked h = q.desk->lock();
      h->outbox.push_back(upsert("late"));
    }
    return calls <= 2 ? json_reply(500, R"({"error":"Internal error"})") : json_reply(200, sync_reply(workspace()));
  });
  q.desk = desktop(server.url());
  with(q.desk, [](hub::Hub& h) { h.outbox = {upsert("a"), upsert("b")}; });
  // The four cycles are: a and b fail, a and b fail again, a and b are answered, then "late" goes
  // out. "late" waits in the outbox through cycles two and three, although there would be room for
  // it.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(sync_client::sync_once(q.desk, fast()));
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 4u);
  // Gives an empty string when the id is missing or not a string, so the length checks below fail
  // clearly instead of comparing two absent ids as equal.
  auto batch_of = [](const std::string& body) {
    const json::Value v = json::parse(body).value();
    const json::Value* b = v.find("batch");
    return b && b->as_string() ? b->as_string()->str() : std::string();
  };
  const std::string first = batch_of(seen[0].body);
  EXPECT_EQ(first.size(), 32u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(batch_of(seen[static_cast<size_t>(i)].body), first) << i;
    EXPECT_EQ(ops_of(seen[static_cast<size_t>(i)].body), (std::vector<ops::Op>{upsert("a"), upsert("b")})) << i;
  }
  EXPECT_EQ(ops_of(seen[3].body), std::vector<ops::Op>{upsert("late")});
  const std::string next = batch_of(seen[3].body);
  EXPECT_EQ(next.size(), 32u);
  EXPECT_NE(next, first);
  with(q.desk, [](hub::Hub& h) {
    EXPECT_TRUE(h.outbox.empty());
    // The id is kept in the hub between cycles while a batch is unanswered, and has to be cleared
    // after the answer or the next batch would go out under a used id.
    EXPECT_FALSE(h.out_batch.has_value());
  });
}

TEST(SyncCycle, RequestCarriesPresenceAndOwnAgents) {
  // A failing answer is used on purpose: the workspace is not replaced, so the presence records
  // set below are still there for the second cycle.
  FakeServer server(json_reply(500, "{}"));
  auto desk = desktop(server.url());
  // What makes an agent this hub's own is its key, which matches the MCP session set up by
  // desktop(). The client id "elsewhere" does not matter and is overwritten when sent. The other
  // agent's key matches no session, and U2 is a person, so neither is listed.
  model::Presence mine_agent = presence(kAgentKey, "F2", "elsewhere", true);
  model::Presence other_agent = presence("agent:0000000000000000", "F2", "c2", true);
  with(desk, [&](hub::Hub& h) { h.workspace.presence = {presence("U2", "F1", "c9"), mine_agent, other_agent}; });

  EXPECT_TRUE(sync_client::sync_once(desk, fast()));
  // The first request went out with no file open and carries a null presence; from here on the
  // same hub has a file, page and selection to report.
  with(desk, [](hub::Hub& h) { h.open_file = "F1"; h.open_page = "P1"; h.selection = {"F1-root"}; });
  EXPECT_TRUE(sync_client::sync_once(desk, fast()));

  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  std::string client = with(desk, [](hub::Hub& h) { return h.client_id; });
  for (size_t i = 0; i < 2; ++i) {
    auto body = json::parse(seen[i].body);
    ASSERT_TRUE(body) << seen[i].body;
    EXPECT_EQ(seen[i].header("Authorization"), "Bearer session-token");
    EXPECT_EQ(seen[i].header("Content-Type"), "application/json");
    const json::Value* agents = body->find("agents");
    ASSERT_TRUE(agents && agents->as_array());
    ASSERT_EQ(agents->as_array()->size(), 1u);
    model::Presence sent = model::read_presence_value(json::Value(agents->as_array()->at(0))).value();
    model::Presence want = mine_agent;
    want.client = client;
    EXPECT_EQ(sent, want) << "own agents go with this process's client id";
    const json::Value* p = body->find("presence");
    ASSERT_NE(p, nullptr);
    if (i == 0) {
      EXPECT_TRUE(p->is_null()) << "no file open";
    } else {
      model::Presence mine = model::read_presence_value(json::Value(*p)).value();
      EXPECT_EQ(mine.file_id, "F1");
      EXPECT_EQ(mine.page, "P1");
      EXPECT_EQ(mine.user_id, "U1");
      EXPECT_EQ(mine.client, client);
      EXPECT_EQ(mine.selection, std::vector<std::string>{"F1-root"});
    }
  }
}

// The view lacks both "sent" and "late". "sent" was answered, so its absence is the server's
// decision and stands. "late" was never seen by the server, so it is applied on top of the view,
// or the user's change would vanish from the screen until the next answer.
TEST(SyncCycle, TheViewReplacesTheWorkspaceAndLateOperationsAreReplayed) {
  model::Workspace view = workspace();
  view.files[0].name = "Renamed on the server";
  view.files[1].nodes.push_back(node("F2-child"));
  view.files[1].nodes.back().parent = "F2-missing";  // the view is repaired on arrival
  Queueing q{nullptr, {upsert("late", "Late")}, json_reply(200, sync_reply(view))};
  FakeServer server(q.handler());
  q.desk = desktop(server.url());
  with(q.desk, [](hub::Hub& h) { h.outbox = {upsert("sent")}; });

  EXPECT_TRUE(sync_client::sync_once(q.desk, fast()));
  with(q.desk, [](hub::Hub& h) {
    EXPECT_EQ(h.workspace.files[0].name, "Renamed on the server");
    ASSERT_NE(h.workspace.files[0].node("late"), nullptr) << "queued during the exchange: applied again";
    EXPECT_EQ(h.workspace.files[0].node("sent"), nullptr) << "the server's view has the last word";
    EXPECT_EQ(h.workspace.files[1].node("F2-child")->parent, std::nullopt);
    // Replaying an operation locally does not use it up; it must stay queued or the server would
    // never get it.
    EXPECT_EQ(h.outbox, std::vector<ops::Op>{upsert("late", "Late")}) << "sent in the next cycle";
    EXPECT_EQ(h.status, "Online");
  });
}

TEST(SyncCycle, OwnPresenceSurvivesAndEchoedAgentsAreNotDuplicated) {
  // The hub is made before the server because the records below need its client id; the real URL
  // is set further down.
  hub::SharedHub desk = desktop("http://unused");
  const std::string me = with(desk, [](hub::Hub& h) { return h.client_id; });
  model::Presence own = presence(kAgentKey, "F2", me, true);
  model::Presence open_old = presence("U2", "F1", "ben-1");
  model::Presence elsewhere_old = presence("U3", "F2", "cleo-1");
  with(desk, [&](hub::Hub& h) {
    h.open_file = "F1";
    h.workspace.presence = {open_old, own, elsewhere_old};
  });

  // The server lists nobody: what this process keeps itself stays, the rest goes.
  model::Workspace empty_view = workspace();
  // Then it echoes the agent, has newer records of the open file and lists someone new.
  model::Workspace echo_view = workspace();
  model::Presence open_new = open_old;
  open_new.seen = 2000;
  model::Presence newcomer = presence("U3", "F2", "cleo-2");
  model::Presence echoed = own;
  echoed.seen = 3000;
  echo_view.presence = {echoed, open_new, newcomer};

  // The handler reads this variable at each request, so assigning to it between cycles changes the
  // next answer.
  std::string reply = sync_reply(empty_view);
  FakeServer server([&](const hub::Request&) { return json_reply(200, reply); });
  with(desk, [&](hub::Hub& h) { h.remote->server = server.url(); });

  EXPECT_TRUE(sync_client::sync_once(desk, fast()));
  // Ben's record stays because his file is the open one, and the agent's because this process owns
  // it. Cleo's is in another file and depends on the view, which does not list her.
  with(desk, [&](hub::Hub& h) { EXPECT_EQ(h.workspace.presence, (std::vector<model::Presence>{open_old, own})); });

  reply = sync_reply(echo_view);
  EXPECT_TRUE(sync_client::sync_once(desk, fast()));
  with(desk, [&](hub::Hub& h) {
    // The view's records come first, then the kept ones in their old order. The view brings three
    // and loses two: the echo, although its seen of 3000 is newer, and Ben's newer record of the
    // open file.
    EXPECT_EQ(h.workspace.presence, (std::vector<model::Presence>{newcomer, open_old, own}))
        << "the open file's entries are the presence thread's; the echoed agent is dropped for the kept one";
  });

  // An agent record of this process that went out under another client id comes back as it
  // is: the kept copy is not added beside it.
  model::Presence agent_elsewhere = presence(kAgentKey, "F2", "other-client", true);
  with(desk, [&](hub::Hub& h) { h.workspace.presence.push_back(agent_elsewhere); });
  model::Workspace stale_view = workspace();
  model::Presence stale = agent_elsewhere;
  stale.seen = 5;
  stale_view.presence = {stale};
  reply = sync_reply(stale_view);
  EXPECT_TRUE(sync_client::sync_once(desk, fast()));
  // The view's record wins even though its seen is 5 against 1000 locally, and it appears once.
  // The newcomer from the previous view is gone because this one does not list it.
  with(desk, [&](hub::Hub& h) { EXPECT_EQ(h.workspace.presence, (std::vector<model::Presence>{stale, open_old, own})); });
}

TEST(SyncCycle, StatusCountsThePeoplePresent) {
  hub::SharedHub desk = desktop("http://unused");
  const std::string me = with(desk, [](hub::Hub& h) { return h.client_id; });
  model::Workspace alone = workspace();
  // This process and an agent: an agent is not counted as a person, and one person alone gives
  // plain "Online".
  alone.presence = {presence("U1", "F1", me), presence("agent:x", "F1", "ben-1", true)};
  model::Workspace busy = workspace();
  // Five records give 4: the agent is left out, and U1 counts twice because the second record
  // comes from another client. The count takes in this process and spans both files.
  busy.presence = {presence("U1", "F1", me), presence("U2", "F1", "ben-1"), presence("U3", "F2", "cleo-1"),
                   presence("U1", "F2", "ann-laptop"), presence("agent:y", "F1", "ben-1", true)};
  std::string reply;
  FakeServer server([&](const hub::Request&) { return json_reply(200, reply); });
  // Trailing slashes on the server address must not end up in the path; the last line of the test
  // checks the URL of each request.
  with(desk, [&](hub::Hub& h) { h.remote->server = server.url() + "//"; });

  reply = sync_reply(workspace());
  EXPECT_TRUE(sync_client::sync_once(desk, fast()));
  EXPECT_EQ(with(desk, [](hub::Hub& h) { return h.status; }), "Online");
  reply = sync_reply(alone);
  EXPECT_TRUE(sync_client::sync_once(desk, fast()));
  EXPECT_EQ(with(desk, [](hub::Hub& h) { return h.status; }), "Online");
  reply = sync_reply(busy);
  EXPECT_TRUE(sync_client::sync_once(desk, fast()));
  EXPECT_EQ(with(desk, [](hub::Hub& h) { return h.status; }), "Online · 4 here");
  for (const hub::Request& r : server.seen()) EXPECT_EQ(r.url, "/api/sync");
}

TEST(SyncCycle, LongOutboxGoesInBatchesUnderTheLimitInOrder) {
  std::vector<std::string> bodies;
  std::mutex mutex;
  FakeServer server([&](const hub::Request& r) {
    std::lock_guard lock(mutex);
    bodies.push_back(r.body);
    // The answer has no view, so the workspace is left alone and the test is about the outbox
    // only.
    return json_reply(200, R"({"errors":[],"me":"U1"})");
  });
  auto desk = desktop(server.url());
  std::vector<ops::Op> all;
  // Small operations, of which several fit in a 2000-byte body, so batches really are formed.
  for (int i = 0; i < 40; ++i) all.push_back(upsert("n" + std::to_string(i), std::string(150, 'x')));
  all.push_back(upsert("big", std::string(5000, 'y')));  // larger than a whole body: goes alone
  all.push_back(upsert("last"));
  with(desk, [&](hub::Hub& h) { h.outbox = all; });

  sync_client::Timing t = fast();
  t.max_body = 2000;
  // One batch goes out per cycle. The bound of 100 keeps an outbox that never empties from hanging
  // the test; the comparison at the end then fails instead.
  for (int i = 0; i < 100 && !with(desk, [](hub::Hub& h) { return h.outbox.empty(); }); ++i)
    ASSERT_TRUE(sync_client::sync_once(desk, t));

  std::vector<ops::Op> received;
  for (const std::string& body : bodies) {
    auto batch = ops_of(body);
    ASSERT_FALSE(batch.empty());
    // The limit binds batches of several operations. A single one may exceed it, since it cannot
    // be split and would otherwise never leave.
    if (batch.size() > 1) {
      EXPECT_LT(body.size(), t.max_body);
    }
    if (batch.front() == all[40]) {
      EXPECT_EQ(batch.size(), 1u);
    }
    received.insert(received.end(), batch.begin(), batch.end());
  }
  // The 40 names alone hold 6000 characters, and three bodies under 2000 cannot carry them, so
  // they need at least four. The big one goes alone and "last" follows it, which makes six or
  // more.
  EXPECT_GT(bodies.size(), 5u);
  // Joined in order of arrival, the batches equal the original list: nothing is lost, repeated or
  // moved.
  EXPECT_EQ(received, all);
}

// ---- the presence round ----

TEST(PresenceRound, NothingIsSentWithoutAnOpenFile) {
  FakeServer server(json_reply(200, R"({"presence":[]})"));
  auto desk = desktop(server.url());
  // A copy, as the presence thread would hold: presence_once compares it with the hub's current
  // remote to notice that the session has changed.
  hub::Remote remote = with(desk, [](hub::Hub& h) { return *h.remote; });
  EXPECT_TRUE(sync_client::presence_once(desk, remote, fast()));
  EXPECT_TRUE(server.seen().empty());
}

TEST(PresenceRound, AnswerReplacesTheOpenFilesPresence) {
  hub::SharedHub desk = desktop("http://unused");
  const std::string me = with(desk, [](hub::Hub& h) { return h.client_id; });
  model::Presence own = presence(kAgentKey, "F1", me, true);
  model::Presence ben_old = presence("U2", "F1", "ben-1");
  model::Presence cleo = presence("U3", "F2", "cleo-1");
  model::Presence ben_new = ben_old;
  ben_new.cursor = model::Cursor{5.0f, 6.0f};
  model::Presence echoed = own;
  echoed.seen = 99;
  model::Presence dan = presence("U4", "F1", "dan-1");

  json::Value answer;
  answer["presence"] = json::Array{model::write_presence_value(ben_new), model::write_presence_value(echoed),
                                   model::write_presence_value(dan)};
  FakeServer server(json_reply(200, json::print(answer)));
  with(desk, [&](hub::Hub& h) {
    h.remote->server = server.url() + "/";
    h.open_file = "F1";
    h.cursor = model::Cursor{1.0f, 2.0f};
    h.workspace.presence = {ben_old, own, cleo};
  });
  hub::Remote remote = with(desk, [](hub::Hub& h) { return *h.remote; });

  EXPECT_TRUE(sync_client::presence_once(desk, remote, fast()));
  // The old records of the open file go, except this process's own agent; Cleo's, in another file,
  // is not touched. The answer's records follow, without the echo of the agent, so the kept one
  // does not appear twice.
  with(desk, [&](hub::Hub& h) { EXPECT_EQ(h.workspace.presence, (std::vector<model::Presence>{own, cleo, ben_new, dan})); });
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].url, "/api/presence");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer session-token");
  auto body = json::parse(seen[0].body);
  ASSERT_TRUE(body);
  model::Presence sent = model::read_presence_value(json::Value(*body->find("presence"))).value();
  // The hub has not moved its cursor or changed file since the round, so building the presence
  // again gives what was sent.
  EXPECT_EQ(sent, *with(desk, [](hub::Hub& h) { return sync_client::my_presence(h, "U1"); }));
}

TEST(PresenceRound, FailuresPassAndARefusedSessionEnds) {
  struct Case {
    hub::Reply reply;
    bool goes_on;
  };
  // Only the 401 ends the thread; a 403 concerns the file, and another may be opened later. An
  // answer without a presence array, or with an entry that does not read, is ignored whole, so the
  // known records stay.
  const Case cases[] = {
      {json_reply(500, "{}"), true},
      {json_reply(200, "not json"), true},
      {json_reply(200, R"({"people":[]})"), true},
      {json_reply(200, R"({"presence":{}})"), true},
      {json_reply(200, R"({"presence":[{"user_id":"U2"}]})"), true},  // "seen" is required
      {json_reply(403, R"({"error":"No such file"})"), true},
      {json_reply(401, R"({"error":"Sign in first"})"), false},
  };
  for (const Case& c : cases) {
    FakeServer server(c.reply);
    auto desk = desktop(server.url());
    with(desk, [](hub::Hub& h) {
      h.open_file = "F1";
      h.workspace.presence = {presence("U2", "F1", "ben-1")};
    });
    const std::string before = with(desk, [](hub::Hub& h) { return written(h.workspace); });
    hub::Remote remote = with(desk, [](hub::Hub& h) { return *h.remote; });
    EXPECT_EQ(sync_client::presence_once(desk, remote, fast()), c.goes_on) << c.reply.body;
    with(desk, [&](hub::Hub& h) {
      EXPECT_EQ(written(h.workspace), before) << c.reply.body;
      EXPECT_EQ(h.status, "Connecting…") << "the sync thread reports the session";
    });
  }
}

// Two reasons to stop, both found before anything is sent: a token that differs from the hub's,
// and the signed-out status, which counts even though the remote is still set and matches.
TEST(PresenceRound, EndsWhenTheSessionChangesOrIsSignedOut) {
  FakeServer server(json_reply(200, R"({"presence":[]})"));
  auto desk = desktop(server.url());
  with(desk, [](hub::Hub& h) { h.open_file = "F1"; });
  hub::Remote remote = with(desk, [](hub::Hub& h) { return *h.remote; });
  hub::Remote other = remote;
  other.token = "older-session";
  EXPECT_FALSE(sync_client::presence_once(desk, other, fast()));
  with(desk, [](hub::Hub& h) { h.status = "Signed out – sign in again"; });
  EXPECT_FALSE(sync_client::presence_once(desk, remote, fast()));
  EXPECT_TRUE(server.seen().empty());
}

TEST(Threads, EndWhenSignedOut) {
  FakeServer server([](const hub::Request& r) {
    if (r.url == "/api/presence") return json_reply(200, R"({"presence":[]})");
    return json_reply(200, sync_reply(workspace()));
  });
  auto desk = desktop(server.url());
  with(desk, [](hub::Hub& h) { h.open_file = "F1"; });
  hub::Remote remote = with(desk, [](hub::Hub& h) { return *h.remote; });
  // Both threads use local variables by reference and must be joined before the test returns. The
  // checks before the joins are therefore EXPECT: an ASSERT would return early and destroy running
  // threads, which ends the program.
  std::thread sync_thread([&] { sync_client::run(desk, fast()); });
  std::thread presence_thread([&] { sync_client::run_presence(desk, remote, fast()); });
  // Both threads have done a round before the sign-out.
  bool online = false, posted = false;
  // Waits up to 2000 times 5 ms, about ten seconds, and stops as soon as both have been seen.
  for (int i = 0; i < 2000 && !(online && posted); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto seen = server.seen();
    posted = std::any_of(seen.begin(), seen.end(), [](auto& r) { return r.url == "/api/presence"; });
    // An exact match works because the view lists nobody, so no count is added to the text.
    online = with(desk, [](hub::Hub& h) { return h.status == "Online"; });
  }
  EXPECT_TRUE(online);
  EXPECT_TRUE(posted);
  // This is the sole signal to stop. A thread that did not look at the remote again in each round
  // would leave its join waiting forever.
  with(desk, [](hub::Hub& h) { h.remote.reset(); });
  sync_thread.join();
  presence_thread.join();
}

}  // namespace

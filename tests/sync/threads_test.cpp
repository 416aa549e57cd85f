// The sync and presence threads wait on the hub between exchanges. Their pauses here are far
// longer than any test runs, so only a wake-up explains what the tests see.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "support/fake_server.h"
#include "fixture.h"

namespace {

using namespace synctest;
using namespace std::chrono_literals;

// Both pauses last an hour, against the 30 seconds that `eventually` and `ended` allow, so a
// thread that merely waited out its pause would fail the test.
sync_client::Timing patient() {
  sync_client::Timing t;
  t.pause = std::chrono::hours(1);
  t.presence_every = std::chrono::hours(1);
  t.gap = 1ms;
  return t;
}

// True once `done` holds, checked every few milliseconds until the deadline.
template <class Done>
bool eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // The condition is tested before the deadline, so a state that is already true returns at once
  // and one reached during the last sleep still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Returns as soon as the thread's function has finished. The future has to come from
// `std::launch::async`, since a deferred one would not become ready here.
bool ended(std::future<void>& thread) { return thread.wait_for(30s) == std::future_status::ready; }

// Anything but a presence request gets the same fixture workspace, so operations sent to this
// server do not show up in its replies.
hub::Reply team_answer(const hub::Request& r) {
  if (r.url == "/api/presence") return json_reply(200, R"({"presence":[]})");
  return json_reply(200, sync_reply(workspace()));
}

size_t syncs(FakeServer& server) {
  size_t n = 0;
  for (const hub::Request& r : server.seen()) n += r.url == "/api/sync";
  return n;
}

TEST(Threads, QueuedOperationGoesOutWithoutWaitingOutThePause) {
  FakeServer server(team_answer);
  auto desk = desktop(server.url());
  std::future<void> sync_thread = std::async(std::launch::async, [&] { sync_client::run(desk, patient()); });
  // Waiting for "Online" lets the first exchange finish, so the operation below is queued after it
  // and needs a second one.
  ASSERT_TRUE(eventually([&] { return with(desk, [](hub::Hub& h) { return h.status == "Online"; }); }));

  with(desk, [](hub::Hub& h) { ASSERT_TRUE(h.submit(model::Actor::member("U1"), upsert("new", "New"))); });
  ASSERT_TRUE(eventually([&] { return syncs(server) >= 2; }));
  const std::vector<hub::Request> seen = server.seen();
  // No presence thread runs in this test, so the last request seen is the sync that carried the
  // operation.
  EXPECT_EQ(ops_of(seen.back().body), std::vector<ops::Op>{upsert("new", "New")});

  with(desk, [](hub::Hub& h) { h.remote.reset(); });
  EXPECT_TRUE(ended(sync_thread));
}

TEST(Threads, SignOutNewSessionAndClosingEndTheirPause) {
  struct Case {
    std::string what;
    void (*change)(hub::Hub& h);
  };
  const Case cases[] = {
      {"sign-out", [](hub::Hub& h) { h.remote.reset(); }},
      {"new session", [](hub::Hub& h) { h.remote->token = "next-session"; }},
      {"closing", [](hub::Hub& h) { h.stopping = true; }},
  };
  for (const Case& c : cases) {
    FakeServer server(team_answer);
    auto desk = desktop(server.url());
    with(desk, [](hub::Hub& h) { h.open_file = "F1"; });
    // Copied before the change, so the presence thread keeps the old session while the hub moves
    // on to another token or to none.
    const hub::Remote remote = with(desk, [](hub::Hub& h) { return *h.remote; });
    std::future<void> sync_thread = std::async(std::launch::async, [&] { sync_client::run(desk, patient()); });
    std::future<void> presence_thread =
        std::async(std::launch::async, [&] { sync_client::run_presence(desk, remote, patient()); });
    ASSERT_TRUE(eventually([&] { return with(desk, [](hub::Hub& h) { return h.status == "Online"; }); })) << c.what;

    with(desk, c.change);
    EXPECT_TRUE(ended(sync_thread)) << c.what;
    EXPECT_TRUE(ended(presence_thread)) << c.what;
    // The one sync is the exchange that brought the desk online; ending the pause must not set off
    // another.
    EXPECT_EQ(syncs(server), 1u) << c.what << ": nothing more is sent";
  }
}

}  // namespace

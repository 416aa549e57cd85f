#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <vector>

#include "hub/census.h"

namespace {

struct Fake : hub::Sheddable {
  bool shed_asked = false;
  void shed() override { shed_asked = true; }
};

TEST(Census, SheddingStartsATenthBelowTheCap) {
  const std::pair<size_t, size_t> cases[] = {
      {10000, 9000}, {20000, 19000}, {900, 810}, {10, 9}, {9, std::numeric_limits<size_t>::max()}};
  for (auto [cap, from] : cases) EXPECT_EQ(hub::Census::shedding_from(cap), from) << cap;
}

// A peer takes at most its share; every peer together at most the cap; a place that is left
// is free again.
TEST(Census, CapsInAllAndPerPeer) {
  hub::ServerLimits limits;
  limits.connections = 5;
  limits.per_peer = 2;
  hub::Census census(limits);
  EXPECT_TRUE(census.enter("a"));
  EXPECT_TRUE(census.enter("a"));
  EXPECT_FALSE(census.enter("a"));
  EXPECT_TRUE(census.enter("b"));
  EXPECT_TRUE(census.enter("b"));
  EXPECT_TRUE(census.enter("c"));
  EXPECT_FALSE(census.enter("d"));
  EXPECT_EQ(census.open(), 5u);
  hub::Census::Place place;
  census.leave("a", place);
  EXPECT_TRUE(census.enter("d"));
  EXPECT_FALSE(census.enter("a"));
}

// Near the cap each newcomer sheds the connection that has waited longest; one that is being
// answered is not waiting and is never shed.
TEST(Census, NewcomersShedTheOldestWaiting) {
  hub::ServerLimits limits;
  limits.connections = 10;
  hub::Census census(limits);
  std::vector<std::shared_ptr<Fake>> conns;
  std::vector<hub::Census::Place> places(9);
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(census.enter("p"));
    conns.push_back(std::make_shared<Fake>());
    census.waiting(places[i], conns.back());
  }
  census.busy(places[0]);
  EXPECT_TRUE(census.enter("q"));
  EXPECT_FALSE(conns[0]->shed_asked);
  EXPECT_TRUE(conns[1]->shed_asked);
  EXPECT_FALSE(conns[2]->shed_asked);
  for (int i = 0; i < 9; ++i) census.leave("p", places[i]);
  hub::Census::Place q;
  census.leave("q", q);
  EXPECT_EQ(census.open(), 0u);
}

}  // namespace

namespace {

// The caps fit under the open-file limit with room for the server's own files.
TEST(Census, CapsFitTheOpenFileLimit) {
  struct Row {
    size_t files, workers, connections, per_peer;
  };
  const Row rows[] = {
      {1024, 8, 1024 - 102 - 16, 256},
      {20000, 8, 10000, 256},
      {300, 4, 300 - 64 - 8, 228},
      {50, 1, 1, 1},
  };
  for (const Row& r : rows) {
    const hub::ServerLimits fitted = hub::fit_to_files({}, r.files, r.workers);
    EXPECT_EQ(fitted.connections, r.connections) << r.files;
    EXPECT_EQ(fitted.per_peer, r.per_peer) << r.files;
  }
}

// A trusted proxy's address is held only to the cap in all.
TEST(Census, UnlimitedPeersAreHeldOnlyToTheCap) {
  hub::ServerLimits limits;
  limits.connections = 6;
  limits.per_peer = 2;
  limits.unlimited_peers = {"10.0.0.1"};
  hub::Census census(limits);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(census.enter("10.0.0.1")) << i;
  EXPECT_TRUE(census.enter("10.0.0.2"));
  EXPECT_FALSE(census.enter("10.0.0.1"));
}

// Answers held beyond their budget cut the connections whose clients have taken nothing for a
// while, longest stalled first; a client that keeps taking is never cut.
TEST(Census, StalledAnswersBeyondTheBudgetAreCut) {
  hub::ServerLimits limits;
  limits.reply_bytes = 100;
  hub::Census census(limits);
  auto stalled = std::make_shared<Fake>(), reading = std::make_shared<Fake>(), fresh = std::make_shared<Fake>();
  hub::Census::Place a, b, c;
  census.answering(a, stalled, 60);
  census.answering(b, reading, 30);
  EXPECT_EQ(census.answer_bytes(), 90u);
  const auto until = std::chrono::steady_clock::now() + hub::Census::kStalled + std::chrono::milliseconds(50);
  while (std::chrono::steady_clock::now() < until) census.taken(b);
  census.answering(c, fresh, 40);
  EXPECT_TRUE(stalled->shed_asked);
  EXPECT_FALSE(reading->shed_asked);
  EXPECT_FALSE(fresh->shed_asked);
  EXPECT_EQ(census.answer_bytes(), 70u);
  census.answered(b);
  census.answered(c);
  census.answered(a);
  EXPECT_EQ(census.answer_bytes(), 0u);
}

}  // namespace

#include <gtest/gtest.h>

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

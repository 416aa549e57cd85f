/*
 * Drives auth::Throttle with timestamps passed in as plain numbers, so no test waits on a real
 * clock. The scenario test replays lists of steps, built by `failures` and joined with `+`,
 * against a fresh limiter per case, and checks both the admission and the exact wait of each
 * begin. The other tests read the limiter's maps of attempts in flight, failures and locks
 * directly. Together they fix a limit of five attempts per key and a window of 900 seconds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/throttle.h"

namespace {

const std::vector<std::string> kKeys = {"email:a@x.lv", "ip:10.0.0.1"};
const std::vector<std::string> kOtherIp = {"email:a@x.lv", "ip:10.0.0.2"};

// One call on the limiter at a time: begin (expecting admission or a wait) or finish.
struct Step {
  enum Kind { Begin, Succeed, Fail } kind;
  int64_t at;
  int64_t wait = 0;  // Begin: 0 = admitted, else the expected wait
  const std::vector<std::string>* keys = &kKeys;
};

// `n` attempts that begin and fail one after the other, from `at` on, one second apart.
std::vector<Step> failures(int n, int64_t at) {
  std::vector<Step> out;
  for (int i = 0; i < n; ++i) {
    // The wait stays 0, so each of these begins is itself expected to be admitted. Five in a row
    // still pass, because the fifth meets only four failures.
    out.push_back({Step::Begin, at + i});
    out.push_back({Step::Fail, at + i});
  }
  return out;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Throttle, Scenarios) {
  constexpr int64_t T = 1'000'000;
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  // Counting from T: a fifth failure at 10 locks until 910, hence waits of 899 at 11 and 1 at 909.
  // At 900 the failure from 0 is gone and three remain, so two begins fill the five places and a
  // third waits the full 900. Failures at 0 to 4 lock until 904, which leaves 804 at 100.
  const std::vector<Case> cases = {
      {"the fifth attempt after four failures is admitted; its failure locks for 900 s",
       failures(4, T) + std::vector<Step>{{Step::Begin, T + 10},
                                          {Step::Fail, T + 10},
                                          {Step::Begin, T + 11, 899},
                                          {Step::Begin, T + 909, 1},
                                          {Step::Begin, T + 910}}},
      {"failures older than the window no longer count",
       failures(4, T) + std::vector<Step>{{Step::Begin, T + 16 * 60}}},
      {"a failure exactly 900 s old has left the window",
       failures(4, T) + std::vector<Step>{{Step::Begin, T + 900}, {Step::Begin, T + 900}, {Step::Begin, T + 900, 900}}},
      {"five attempts in flight are admitted, a sixth is refused for the window",
       {{Step::Begin, T}, {Step::Begin, T}, {Step::Begin, T}, {Step::Begin, T}, {Step::Begin, T},
        {Step::Begin, T, 900}, {Step::Fail, T + 1}, {Step::Begin, T + 1, 900}}},
      {"in-flight attempts and recent failures count together",
       failures(3, T) + std::vector<Step>{{Step::Begin, T + 5}, {Step::Begin, T + 5}, {Step::Begin, T + 5, 900}}},
      {"a success forgets the failures of both keys; the count restarts at one",
       failures(4, T) + std::vector<Step>{{Step::Begin, T + 5}, {Step::Succeed, T + 5}} + failures(4, T + 6) +
           std::vector<Step>{{Step::Begin, T + 20}}},
      {"the e-mail key alone refuses an attempt from another network address",
       failures(5, T) + std::vector<Step>{{Step::Begin, T + 100, 804, &kOtherIp}}},
      {"a lock ends after the window and the key has its five attempts again",
       failures(5, T) + failures(4, T + 905) + std::vector<Step>{{Step::Begin, T + 920}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auth::Throttle t;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& s = c.steps[i];
      if (s.kind == Step::Begin) {
        const auth::Throttle::Admission a = t.begin(*s.keys, s.at);
        EXPECT_EQ(a.admitted, s.wait == 0);
        EXPECT_EQ(a.wait, s.wait);
      } else {
        t.finish(*s.keys, s.at, s.kind == Step::Succeed);
      }
    }
  }
}

TEST(Throttle, RefusalChangesNothingAndFinishBalancesBegin) {
  auth::Throttle t;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(t.begin(kKeys, 100).admitted);
  const auth::Throttle before = t;
  EXPECT_FALSE(t.begin(kKeys, 100).admitted);
  EXPECT_EQ(t, before);
  // Each begin counts under both keys. The count must vanish at zero, not stay as a zero entry,
  // for the map to be empty below.
  EXPECT_EQ(t.in_flight.at(kKeys[1]), 5u);
  for (int i = 0; i < 5; ++i) t.finish(kKeys, 101, true);
  EXPECT_TRUE(t.in_flight.empty());
  EXPECT_TRUE(t.failures.empty());
}

TEST(Throttle, LockEmptiesTheFailureList) {
  auth::Throttle t;
  // The fifth failure, at 1004, sets the lock. The key keeps its emptied list, or `at` would
  // throw.
  for (int i = 0; i < 5; ++i) t.fail("k", 1000 + i);
  EXPECT_EQ(t.locks.at("k"), 1004 + 900);
  EXPECT_TRUE(t.failures.at("k").empty());
}

TEST(Throttle, PrunesStaleKeysAboveTheCap) {
  auth::Throttle t;
  // Keys that failed long ago, an ended lock and a live one.
  for (int i = 0; i < 10'000; ++i) t.fail("old" + std::to_string(i), 0);
  // Pruning happens at 10'000, so a lock until 5000 is over and one until 20'000 still holds.
  t.locks["ended"] = 5000;
  t.locks["live"] = 20'000;
  t.fail("fresh", 10'000);  // the 10,001st key triggers the pruning
  EXPECT_EQ(t.failures.size(), 1u);
  EXPECT_TRUE(t.failures.count("fresh"));
  EXPECT_EQ(t.locks.size(), 1u);
  EXPECT_TRUE(t.locks.count("live"));
}

}  // namespace

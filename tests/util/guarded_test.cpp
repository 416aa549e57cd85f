/*
 * Exercises a value that can be reached only while its lock is held, either through a handle from
 * `lock()` or inside a function given to `with`. The threaded tests show that holders exclude each
 * other and that a waiting holder lets others in.
 */
#include "util/guarded.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

TEST(Guarded, TheValueIsReachedThroughTheHandle) {
  util::Guarded<std::vector<int>> g(2, 7);
  {
    // The inner block releases the handle before `with` takes the same lock on this thread.
    auto held = g.lock();
    held->push_back(9);
    EXPECT_EQ(*held, (std::vector<int>{7, 7, 9}));
  }
  EXPECT_EQ(g.with([](std::vector<int>& v) { return v.size(); }), 3u);
  // A moved handle keeps the one lock; the value is reached through the new one.
  auto first = g.lock();
  auto second = std::move(first);
  second->clear();
  EXPECT_TRUE(second->empty());
}

// Writers on other threads never interleave within one holder's read-modify-write.
TEST(Guarded, HoldersTakeTurns) {
  util::Guarded<long> counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&counter] {
      for (int i = 0; i < 10000; ++i) {
        // The handle lives for one round, covering both the read and the write. Four threads of
        // 10000 rounds must give exactly 40000.
        auto held = counter.lock();
        *held = *held + 1;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter.with([](long v) { return v; }), 40000);
}

TEST(Guarded, WaitingEndsWhenAnotherHolderMakesTheStateTrue) {
  util::Guarded<std::string> g;
  std::thread writer([&g] {
    for (const char* step : {"a", "ab", "abc"}) g.with([step](std::string& s) { s = step; });
  });
  {
    auto held = g.lock();
    // The writer may finish before the wait begins; "abc" is its last step, so the condition holds
    // either way.
    const bool met =
        held.wait_until(Clock::now() + std::chrono::seconds(30), [](const std::string& s) { return s == "abc"; });
    EXPECT_TRUE(met);
    EXPECT_EQ(*held, "abc") << "the lock is held again when the wait ends";
  }
  writer.join();
}

TEST(Guarded, WaitingEndsAtTheDeadlineWhenNothingChanges) {
  util::Guarded<int> g(1);
  auto held = g.lock();
  const auto start = Clock::now();
  EXPECT_FALSE(held.wait_until(start + std::chrono::milliseconds(20), [](int v) { return v == 2; }));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
  *held = 2;
  // `start` has already passed, so the condition must be tested before the deadline.
  EXPECT_TRUE(held.wait_until(start, [](int v) { return v == 2; })) << "a state already true ends the wait at once";
}

}  // namespace

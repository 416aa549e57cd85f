#pragma once
// The wall clock, in whole seconds and milliseconds since the Unix epoch.
// Tests set a fixed time so that every time rule can be driven without sleeping.
#include <cstdint>
#include <optional>

namespace util {

// Whole seconds since the epoch; 0 when the clock reads before the epoch.
int64_t now();
// Whole milliseconds since the epoch; 0 before the epoch.
int64_t now_ms();

// Fixes the clock at `ms` milliseconds (nullopt restores the real clock). Process-wide.
void set_clock_ms(std::optional<int64_t> ms);
inline void set_clock(int64_t seconds) { set_clock_ms(seconds * 1000); }
// Moves a fixed clock forward (no effect on the real clock).
void advance_clock_ms(int64_t ms);

// Restores the real clock when it leaves scope.
struct ScopedClock {
  explicit ScopedClock(int64_t seconds) { set_clock(seconds); }
  ~ScopedClock() { set_clock_ms(std::nullopt); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

// Fixes the clock of the calling thread alone at `ms` while it lives (inner ones win), so that
// one piece of work reads a single time throughout and can be done again later at that time.
struct ThreadClock {
  explicit ThreadClock(int64_t ms);
  ~ThreadClock();
  ThreadClock(const ThreadClock&) = delete;
  ThreadClock& operator=(const ThreadClock&) = delete;

 private:
  int64_t outer_;
};

// a - b, or nullopt when the difference does not fit.
std::optional<int64_t> checked_sub(int64_t a, int64_t b);
// a + b, or nullopt when the sum does not fit.
std::optional<int64_t> checked_add(int64_t a, int64_t b);

}  // namespace util

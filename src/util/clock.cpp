/*
 * Time comes from the first source that is set: the calling thread's fixed time, then the
 * process-wide one, then the system clock. A reading below zero from any of them becomes 0.
 */
#include "util/clock.h"

#include <atomic>
#include <chrono>
#include <limits>

namespace util {
namespace {
// The smallest int64_t means "not fixed", so that 0 and negative times can still be set.
constexpr int64_t kUnset = std::numeric_limits<int64_t>::min();
std::atomic<int64_t> g_fixed_ms{kUnset};
thread_local int64_t t_fixed_ms = kUnset;
}  // namespace

// The previous value is kept before it is overwritten, so nested objects must end in reverse
// order, on the thread that made them.
ThreadClock::ThreadClock(int64_t ms) : outer_(t_fixed_ms) { t_fixed_ms = ms; }
ThreadClock::~ThreadClock() { t_fixed_ms = outer_; }

int64_t now_ms() {
  if (t_fixed_ms != kUnset) return t_fixed_ms < 0 ? 0 : t_fixed_ms;
  int64_t fixed = g_fixed_ms.load(std::memory_order_relaxed);
  if (fixed != kUnset) return fixed < 0 ? 0 : fixed;
  auto since = std::chrono::system_clock::now().time_since_epoch();
  int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : ms;
}

int64_t now() { return now_ms() / 1000; }

void set_clock_ms(std::optional<int64_t> ms) {
  g_fixed_ms.store(ms ? *ms : kUnset, std::memory_order_relaxed);
}

void advance_clock_ms(int64_t ms) {
  int64_t cur = g_fixed_ms.load(std::memory_order_relaxed);
  if (cur == kUnset) return;
  g_fixed_ms.store(cur + ms, std::memory_order_relaxed);
}

std::optional<int64_t> checked_sub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::optional<int64_t> checked_add(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

}  // namespace util

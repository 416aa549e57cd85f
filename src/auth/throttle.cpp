#include "auth/throttle.h"

#include <algorithm>

namespace auth {

namespace {

size_t recent(const std::vector<int64_t>& times, int64_t since) {
  return static_cast<size_t>(std::count_if(times.begin(), times.end(), [since](int64_t t) { return t > since; }));
}

}  // namespace

Throttle::Admission Throttle::begin(std::span<const std::string> keys, int64_t now) {
  for (const std::string& key : keys) {
    if (auto lock = locks.find(key); lock != locks.end() && lock->second > now) return {false, lock->second - now};
    size_t count = 0;
    if (auto f = failures.find(key); f != failures.end()) count = recent(f->second, now - kWindow);
    if (auto n = in_flight.find(key); n != in_flight.end()) count += n->second;
    if (count >= kLimit) return {false, kWindow};
  }
  for (const std::string& key : keys) ++in_flight[key];
  return {};
}

void Throttle::finish(std::span<const std::string> keys, int64_t now, bool success) {
  for (const std::string& key : keys) {
    if (auto n = in_flight.find(key); n != in_flight.end()) {
      if (n->second <= 1) in_flight.erase(n);
      else --n->second;
    }
    if (success) failures.erase(key);
    else fail(key, now);
  }
}

void Throttle::fail(const std::string& key, int64_t now) {
  std::vector<int64_t>& times = failures[key];
  std::erase_if(times, [since = now - kWindow](int64_t t) { return t <= since; });
  const size_t before = times.size();
  times.push_back(now);
  if (before + 1 >= kLimit) {
    locks[key] = now + kWindow;
    times.clear();
  }
  if (failures.size() > kPruneAbove) {
    std::erase_if(failures, [since = now - kWindow](const auto& entry) {
      return std::none_of(entry.second.begin(), entry.second.end(), [since](int64_t t) { return t > since; });
    });
    std::erase_if(locks, [now](const auto& entry) { return entry.second <= now; });
  }
}

}  // namespace auth

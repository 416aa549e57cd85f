#pragma once
// The sign-in limiter: failed password attempts and reset requests counted per key (an
// e-mail address or a network address). It lives in the hub, starts empty and is never saved.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace auth {

struct Throttle {
  // The key's failures within the window, as Unix seconds.
  std::map<std::string, std::vector<int64_t>> failures;
  // Attempts of the key that have begun and not finished; no entry at zero.
  std::map<std::string, uint32_t> in_flight;
  // The key is refused until this Unix time.
  std::map<std::string, int64_t> locks;

  // The window in which failures count, and how long a key stays locked after the limit.
  static constexpr int64_t kWindow = 900;
  // Failures within the window plus attempts in flight that a key may have.
  static constexpr size_t kLimit = 5;
  // Above this many keys with failures, a failure prunes the stale keys and ended locks.
  static constexpr size_t kPruneAbove = 10'000;

  struct Admission {
    bool admitted = true;
    int64_t wait = 0;  // seconds, when refused
  };

  // Admits one attempt for all keys (each gains one in flight) or refuses it for the first key
  // that is locked (the lock's remaining time) or at its limit (the whole window); a refusal
  // changes nothing.
  Admission begin(std::span<const std::string> keys, int64_t now);
  // Ends an admitted attempt for all keys: a success forgets their failures (a lock stays), a
  // failure counts against each.
  void finish(std::span<const std::string> keys, int64_t now, bool success);
  // Counts one failure of the key; the limit-th within the window locks it for the window.
  void fail(const std::string& key, int64_t now);

  bool operator==(const Throttle&) const = default;
};

}  // namespace auth

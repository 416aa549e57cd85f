#pragma once
// The sign-in limiter: failed password attempts and reset requests counted per key (an
// e-mail address or a network address). It lives in the hub, starts empty and is never saved.
#include <cstdint>
#include <map>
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

  bool operator==(const Throttle&) const = default;
};

}  // namespace auth

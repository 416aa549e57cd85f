/*
 * Builds ids and tokens from OpenSSL's random bytes. new_id takes the next id of the innermost
 * replay on its thread, or makes one from the system clock, then gives the result to the innermost
 * recording, so replayed ids are recorded too. Recordings and replays each form a chain through a
 * thread-local pointer, so they must end on the thread that made them, in reverse order of their
 * creation.
 */
#include "util/ids.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace util {

void random_bytes(unsigned char* out, size_t n) {
  while (n > 0) {
    // RAND_bytes counts in int, so a larger request goes in pieces of at most 2^30 bytes.
    int chunk = n > (1u << 30) ? (1 << 30) : static_cast<int>(n);
    if (RAND_bytes(out, chunk) != 1) {
      std::fputs("fatal: the system's random source failed\n", stderr);
      std::abort();
    }
    out += chunk;
    n -= static_cast<size_t>(chunk);
  }
}

std::string new_id_at(int64_t ms) {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  unsigned char rnd[10];
  random_bytes(rnd, sizeof rnd);
  // The time takes bits 80 to 127. A negative time counts as 0, and bits above the 48th are
  // dropped.
  unsigned __int128 value = static_cast<unsigned __int128>(static_cast<uint64_t>(ms < 0 ? 0 : ms) & 0xFFFFFFFFFFFFull) << 80;
  unsigned __int128 r = 0;
  for (unsigned char b : rnd) r = (r << 8) | b;
  value |= r;
  std::string out(26, '0');
  for (int k = 0; k < 26; ++k) {
    int shift = 125 - 5 * k;  // character k holds bits shift … shift+4 (the first only 3)
    // At k = 0 the shift of 125 leaves three bits, so the first character is 0 to 7; at k = 25 the
    // shift is 0.
    out[static_cast<size_t>(k)] = kAlphabet[static_cast<unsigned>(value >> shift) & 31u];
  }
  return out;
}

namespace {
thread_local IdRecording* t_recording = nullptr;
thread_local IdReplay* t_replay = nullptr;
}  // namespace

IdRecording::IdRecording() : outer_(t_recording) { t_recording = this; }
IdRecording::~IdRecording() { t_recording = outer_; }

IdReplay::IdReplay(std::vector<std::string> ids) : ids_(std::move(ids)), outer_(t_replay) { t_replay = this; }
IdReplay::~IdReplay() { t_replay = outer_; }

std::string new_id() {
  std::string id;
  // An inner replay that has run out goes on to fresh ids, not to what an outer replay still
  // holds.
  if (t_replay && t_replay->next_ < t_replay->ids_.size()) {
    id = t_replay->ids_[t_replay->next_++];
  } else {
    // Ids read the real wall clock: a test's fixed clock must not make ids collide in order.
    auto since = std::chrono::system_clock::now().time_since_epoch();
    int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    id = new_id_at(ms < 0 ? 0 : ms);
  }
  if (t_recording) t_recording->ids.push_back(id);
  return id;
}

std::string hex_lower(const unsigned char* data, size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.resize(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kHex[data[i] >> 4];
    out[2 * i + 1] = kHex[data[i] & 15];
  }
  return out;
}

std::string new_token(size_t n) {
  std::vector<unsigned char> buf(n);
  if (n > 0) random_bytes(buf.data(), n);
  return hex_lower(buf.data(), n);
}

}  // namespace util

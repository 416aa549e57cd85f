#pragma once
// Fresh identifiers (ULIDs) and random tokens.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace util {

// Fills `out` from the operating system's random source. Stops the process if the source
// fails: no id or token is ever made from unfilled bytes.
void random_bytes(unsigned char* out, size_t n);

// 26 characters of upper-case Crockford base 32: 48-bit millisecond time, then 80 random bits.
std::string new_id();
// The same, at a given millisecond time (the random part is still fresh).
std::string new_id_at(int64_t ms);

// Makes the ids of one piece of work repeatable, so that work done again later (a journal
// replayed after a restart) gives the same ids it gave the first time. While an `IdRecording`
// lives, every `new_id` of its thread is also kept in `ids`; while an `IdReplay` lives, `new_id`
// on its thread hands out the given ids in order (fresh ones once they run out).
struct IdRecording {
  IdRecording();
  ~IdRecording();
  IdRecording(const IdRecording&) = delete;
  IdRecording& operator=(const IdRecording&) = delete;
  std::vector<std::string> ids;

 private:
  IdRecording* outer_;
};

struct IdReplay {
  explicit IdReplay(std::vector<std::string> ids);
  ~IdReplay();
  IdReplay(const IdReplay&) = delete;
  IdReplay& operator=(const IdReplay&) = delete;

 private:
  std::vector<std::string> ids_;
  size_t next_ = 0;
  IdReplay* outer_;
  friend std::string new_id();
};

// 2n lowercase hexadecimal characters from n random bytes.
std::string new_token(size_t n);

// Each byte as two lowercase hexadecimal digits, in order.
std::string hex_lower(const unsigned char* data, size_t n);

}  // namespace util

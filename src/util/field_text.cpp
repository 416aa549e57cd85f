#include "util/field_text.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "util/text.h"

namespace util {
namespace {

// A byte that is not UTF-8 is kept under a key of its own, apart from every character.
constexpr uint32_t kByte = 0x80000000u;

struct StandIns {
  std::mutex mutex;
  std::unordered_map<uint32_t, char32_t> given;  // character or byte -> stand-in
  std::vector<uint32_t> meaning;                 // stand-in - kStandInFirst -> character or byte
};

StandIns& table() {
  static StandIns t;
  return t;
}

// Called with the table's lock held.
char32_t stand_in(StandIns& t, uint32_t key) {
  if (auto it = t.given.find(key); it != t.given.end()) return it->second;
  if (t.meaning.size() > kStandInLast - kStandInFirst) return 0xFFFD;
  const char32_t c = kStandInFirst + static_cast<char32_t>(t.meaning.size());
  t.meaning.push_back(key);
  t.given.emplace(key, c);
  return c;
}

bool needs_stand_in(char32_t c) { return c == 0 || c > 0xFFFF || (c >= kStandInFirst && c <= kStandInLast); }

// Whether some character of the text needs a stand-in (or some byte is not UTF-8).
bool plain(std::string_view text) {
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    // NUL; U+E000 and above start with 0xEE, characters above U+FFFF with 0xF0 and above.
    if (b == 0 || b >= 0xEE) return false;
  }
  return utf8_valid(text);
}

}  // namespace

std::string to_field(std::string_view text) {
  if (plain(text)) return std::string(text);
  StandIns& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    const char32_t c = utf8_next(text, i);
    // utf8_next gives U+FFFD for each byte that is not UTF-8: the byte itself is kept.
    const bool bad = c == 0xFFFD && text.substr(at, i - at) != "\xEF\xBF\xBD";
    if (bad)
      utf8_append(out, stand_in(t, kByte | static_cast<unsigned char>(text[at])));
    else if (needs_stand_in(c))
      utf8_append(out, stand_in(t, static_cast<uint32_t>(c)));
    else
      out.append(text.substr(at, i - at));
  }
  return out;
}

std::string from_field(std::string_view text) {
  if (plain(text)) return std::string(text);
  StandIns& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    const char32_t c = utf8_next(text, i);
    const size_t k = c - kStandInFirst;
    if (c >= kStandInFirst && c <= kStandInLast && k < t.meaning.size()) {
      const uint32_t key = t.meaning[k];
      if (key & kByte)
        out.push_back(static_cast<char>(key & 0xff));
      else
        utf8_append(out, static_cast<char32_t>(key));
    } else {
      out.append(text.substr(at, i - at));
    }
  }
  return out;
}

char32_t field_char(char32_t c) {
  if (!needs_stand_in(c) || c > 0x10FFFF) return c;
  StandIns& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return stand_in(t, static_cast<uint32_t>(c));
}

std::optional<char32_t> stood_for(char32_t c) {
  if (c < kStandInFirst || c > kStandInLast) return std::nullopt;
  StandIns& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const size_t k = c - kStandInFirst;
  if (k >= t.meaning.size() || (t.meaning[k] & kByte)) return std::nullopt;
  return static_cast<char32_t>(t.meaning[k]);
}

}  // namespace util

#pragma once
// The streaming JSON text reader: reads values straight from the characters, keeps the
// position for its errors and a nesting budget, and builds a value tree only when asked.
//
// Errors. Every error of a text ends with " at line L column C": lines count from 1,
// columns count bytes from the start of the line up to and including the byte where the
// error was found (an error at the end of the text counts only the bytes before it, so an
// empty text fails at line 1 column 0). Syntax errors use these words: "EOF while parsing
// a value", "EOF while parsing a string", "EOF while parsing a list", "EOF while parsing an
// object", "expected value", "expected ident", "expected `:`", "expected `,` or `]`",
// "expected `,` or `}`", "key must be a string", "trailing comma", "trailing characters",
// "invalid number", "number out of range", "invalid escape", "invalid unicode code point",
// "lone leading surrogate in hex escape", "control character (\u0000-\u001F) found while
// parsing a string", "recursion limit exceeded".
//
// Nesting. Each text has a budget of 128 levels: every array or object entered takes one
// and gives it back when it ends, so 127 levels nest and the 128th fails with "recursion
// limit exceeded". No input can make the reader recurse deeper than that.
//
// Pulling a value, for readers built on this class:
//   int c = r.peek();                 // next byte after whitespace, or -1 at the end
//   '"'        -> r.string(s)
//   '-', digit -> r.number(n)
//   't', 'f'   -> r.boolean(b);  'n' -> r.null()
//   '['        -> r.begin_array(); while (next_element() gives true) { read one element }
//   '{'        -> r.begin_object(); while (next_key(k) gives true) { r.colon(); read the value }
//   anything   -> r.skip_value() reads past one well-formed value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "util/result.h"

namespace json {

// A number as the text wrote it: integers without fraction or exponent are unsigned when
// not negative and signed when negative; everything else (fractions, exponents, integers
// beyond the 64-bit ranges, and -0) is a 64-bit float.
struct Number {
  enum class Kind : uint8_t { U64, I64, F64 };
  Kind kind = Kind::U64;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;

  static Number of(const Value& v);  // the number of a numeric tree value
  Value value() const;
};

inline constexpr int kNestingBudget = 128;

class TextReader {
 public:
  explicit TextReader(std::string_view text) noexcept
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // The next byte after whitespace (space, tab, line feed, carriage return), not consumed,
  // or -1 at the end of the text.
  int peek() {
    skip_ws();
    return p_ == end_ ? -1 : static_cast<unsigned char>(*p_);
  }
  // Consumes one byte (after peek).
  void bump() { ++p_; }

  // Scalars. Each expects peek() to have shown its first byte.
  util::Status string(std::string& out);  // decoded; `out` is replaced
  // Decoded and viewed, as next_key views a key: valid until the reader reads on.
  util::Status string(std::string_view& out);
  util::Status number(Number& out) {
    if (!number_body(out)) return take();
    return {};
  }
  util::Status boolean(bool& out);
  util::Status null();

  // Containers. begin_array / begin_object consume the bracket (peek() showed it) and take a
  // nesting level. next_element gives true when an element follows and false after consuming
  // the closing "]"; next_key gives true with the decoded key (the ":" not yet read: call
  // colon()) and false after consuming "}". Both give the level back at the end.
  util::Status begin_array();
  util::Result<bool> next_element();
  util::Status begin_object();
  util::Result<bool> next_key(std::string& key);
  // The same, with the key viewed rather than copied: in the text itself when it holds no
  // escape and no byte beyond ASCII, else in a buffer of the reader's. The view lasts until
  // the reader reads on past the key's value.
  util::Result<bool> next_key(std::string_view& key) {
    // The usual case, a key right after "{" or ",", read here; anything else below.
    if (end_ - p_ >= 2) {
      if (first_ && *p_ == '"') {
        first_ = false;
        ++p_;
        if (!key_body(key)) return take();
        return true;
      }
      if (!first_ && p_[0] == ',' && p_[1] == '"') {
        p_ += 2;
        if (!key_body(key)) return take();
        return true;
      }
    }
    return next_key_view(key);
  }
  // The usual case of next_key and colon in a record: when the key right after "{" or "," is
  // `key` byte for byte (`key` holds no '"', '\\' or control byte) and ":" follows it at once,
  // reads past the ":" and gives true; else reads nothing and gives false, and next_key reads
  // whatever stands there.
  bool next_key_is(std::string_view key) {
    const char* p = p_;
    if (!first_) {
      if (p == end_ || *p != ',') return false;
      ++p;
    }
    const size_t n = key.size();
    if (static_cast<size_t>(end_ - p) < n + 3 || p[0] != '"' || p[n + 1] != '"' || p[n + 2] != ':' ||
        !same_bytes(p + 1, key.data(), n))
      return false;
    p_ = p + n + 3;
    first_ = false;
    return true;
  }
  util::Status colon() {
    if (p_ != end_ && *p_ == ':') {
      ++p_;
      return {};
    }
    return colon_after_ws();
  }
  // After the last element that an array may hold: the "]" must follow ("trailing
  // characters", "trailing comma", "EOF while parsing a list" otherwise).
  util::Status end_array();
  // Takes one nesting level / gives it back, for readers that read brackets themselves.
  util::Status enter();
  void leave() { ++budget_; }

  // Reads past one well-formed value without building it.
  util::Status skip_value();
  // How many elements of the array being read stand from here on (at an element's first byte)
  // up to its end, and `bytes`, the length of the text they take: a hint for a list's
  // capacity, found by following only strings, brackets and commas, without reading the
  // elements or moving the reader. A text that is not well formed gives some count, never
  // more elements than commas and brackets in the bytes counted.
  size_t elements_ahead(size_t& bytes);
  // Reads one value into a tree; repeated keys keep the last value.
  util::Status value(Value& out);
  // The same for a whole text's tree: its lists, objects and long texts go in one arena that
  // the root owns, which frees them together.
  util::Status tree(Value& out);
  // From now on `value` builds at most `n` values in all (each scalar, array and object
  // counts one); beyond that it fails with "too many values". Unlimited otherwise.
  void limit_values(size_t n) { values_left_ = n; }
  // Only whitespace may follow ("trailing characters").
  util::Status finish();

  // The error for a value of the wrong kind: "invalid type: {what was met}, expected
  // {expected}". Scalars are read to describe them; an array or object is named "sequence"
  // or "map" without being read. Syntax errors met on the way come back instead.
  util::Error invalid_type(std::string_view expected);
  // The description of the next value, read as far as it needs (see invalid_type).
  util::Result<std::string> describe_next();

  // `message` with the position: after the bytes consumed so far (error), or counting the
  // next byte as well (peek_error).
  util::Error error(std::string_view message) const { return error_at(offset(), message); }
  util::Error peek_error(std::string_view message) const {
    return error_at(offset() + (p_ < end_ ? 1 : 0), message);
  }
  util::Error error_at(size_t consumed, std::string_view message) const;

  // Bytes consumed so far.
  size_t offset() const { return static_cast<size_t>(p_ - begin_); }
  bool at_end() const { return p_ == end_; }

 private:
  // Keys are a few bytes long: compared as two overlapping words rather than through memcmp.
  static bool same_bytes(const char* a, const char* b, size_t n) {
    auto word8 = [](const char* q) {
      uint64_t w;
      std::memcpy(&w, q, 8);
      return w;
    };
    auto word4 = [](const char* q) {
      uint32_t w;
      std::memcpy(&w, q, 4);
      return w;
    };
    if (n >= 8) {
      if (n > 16) return std::memcmp(a, b, n) == 0;
      return ((word8(a) ^ word8(b)) | (word8(a + n - 8) ^ word8(b + n - 8))) == 0;
    }
    if (n >= 4) return ((word4(a) ^ word4(b)) | (word4(a + n - 4) ^ word4(b + n - 4))) == 0;
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool fail(util::Error e) {
    error_ = std::move(e.message);
    return false;
  }
  util::Error take() { return util::Error{std::move(error_)}; }

  // The bool-returning core; on false the message is in error_.
  bool string_body(std::string* out);
  // Moves past plain ASCII string bytes (anything but '"', '\\', controls and bytes beyond
  // ASCII).
  void skip_plain();
  bool key_body(std::string_view& key);
  util::Result<bool> key_start();
  util::Result<bool> next_key_view(std::string_view& key);
  util::Status colon_after_ws();
  bool number_body(Number& out);
  bool ident(const char* rest, size_t n);
  bool parse(Value& out);
  // `parse`, and when it fails, what it had read of the containers it was in is dropped.
  bool parse_whole(Value& out);
  bool skip();

  const char* begin_;
  const char* p_;
  const char* end_;
  int budget_ = kNestingBudget;
  size_t values_left_ = SIZE_MAX;
  bool first_ = false;  // the next next_element / next_key is the container's first
  std::string error_;
  std::string scratch_;
  // What `value` has read of the arrays and objects it is inside, innermost last. Kept as
  // bytes: a value of a tree being read moves by its bytes, never through its constructors,
  // which would copy what belongs to the tree's arena.
  template <class T>
  class Stack {
   public:
    Stack() = default;
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    ~Stack() { std::free(d_); }
    size_t size() const { return n_; }
    T* at(size_t i) { return d_ + i; }
    // Room for one more on top, its bytes not yet set.
    void* push() {
      if (n_ == cap_) grow();
      return d_ + n_++;
    }
    // Forgets everything from `k` on; `destroy` runs their destructors first.
    void cut(size_t k, bool destroy) {
      if (destroy)
        for (size_t i = k; i < n_; ++i) d_[i].~T();
      n_ = k;
    }

   private:
    void grow();
    T* d_ = nullptr;
    size_t n_ = 0;
    size_t cap_ = 0;
  };
  Stack<Value> elements_;
  Stack<Member> members_;
  // The arena of the tree `tree` is building, or null while `value` builds one of its own
  // blocks.
  detail::Arena* arena_ = nullptr;
};

}  // namespace json

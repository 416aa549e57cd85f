#include "json/reader.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/errors.h"
#include "util/text.h"

namespace json {
namespace {

// Byte classes inside a string: 0 = plain ASCII, 1 = '"', 2 = '\\', 3 = control, 4 = non-ASCII.
struct StringTable {
  uint8_t cls[256];
  constexpr StringTable() : cls() {
    for (int c = 0; c < 0x20; ++c) cls[c] = 3;
    cls[static_cast<unsigned char>('"')] = 1;
    cls[static_cast<unsigned char>('\\')] = 2;
    for (int c = 0x80; c < 0x100; ++c) cls[c] = 4;
  }
};
constexpr StringTable kString;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the valid UTF-8 sequence at p (a byte >= 0x80), or 0.
size_t utf8_sequence(const char* p, const char* end) {
  auto b = [&](ptrdiff_t k) { return static_cast<unsigned char>(p[k]); };
  const ptrdiff_t left = end - p;
  unsigned char b0 = b(0);
  if (b0 >= 0xC2 && b0 <= 0xDF) return (left >= 2 && (b(1) & 0xC0) == 0x80) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3 || (b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80) return 0;
    if (b0 == 0xE0 && b(1) < 0xA0) return 0;
    if (b0 == 0xED && b(1) >= 0xA0) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4 || (b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80 || (b(3) & 0xC0) != 0x80) return 0;
    if (b0 == 0xF0 && b(1) < 0x90) return 0;
    if (b0 == 0xF4 && b(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// Whether the eight bytes at p are all digits, and if so their value, as one word (the usual
// SWAR form: the digit check by adding and subtracting per byte, the value by three multiplies).
bool eight_digits(const char* p, uint64_t& value) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if (((v + 0x4646464646464646) | (v - 0x3030303030303030)) & 0x8080808080808080) return false;
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  v -= 0x3030303030303030;
  v = (v * 10) + (v >> 8);  // pairs of digits
  v = (((v & 0x000000FF000000FF) * 0x000F424000000064) + (((v >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >> 32;
  value = v & 0xFFFFFFFF;
  return true;
}

constexpr char kRecursion[] = "recursion limit exceeded";

// The value of a well-formed JSON number given as its significant digits (at most 19, all of
// them: none dropped) times a power of ten, when one rounding gives it exactly; false when it
// must be converted in full. Two cases cover nearly every number of a design file:
// - at most 15 digits and a power within 22 of 0 ("12.5", "0.9", "1e16"): the digits and the
//   power are both exact as doubles, so one division or multiplication rounds correctly;
// - the 16 to 19 digits of a 32-bit float written out as a double ("0.10000000149011612")
//   with a power within 27 of 0: the digits and the power are exact in the 64-bit mantissa of
//   the x87 extended format, so one operation there rounds them once. Rounding that again to a
//   double gives the correctly rounded double unless the extended result lies exactly halfway
//   between two doubles (its 11 extra bits 0x400): then the true value may lie on either side
//   of that halfway point, and the number is converted in full.
bool exact_float(uint64_t digits, int count, int exp10, double& out) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (digits == 0) {
    out = 0;  // zero times any power of ten
    return true;
  }
  if (count <= 15 && exp10 >= -22 && exp10 <= 22) {
    const double v = static_cast<double>(digits);
    out = exp10 < 0 ? v / kPow10[-exp10] : v * kPow10[exp10];
    return true;
  }
#if defined(__x86_64__) || defined(__i386__)
  static_assert(std::numeric_limits<long double>::digits == 64, "x87 extended precision");
  static constexpr long double kPow10L[] = {
      1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
      1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
  if (exp10 >= -27 && exp10 <= 27) {
    const long double v = static_cast<long double>(digits);
    const long double q = exp10 < 0 ? v / kPow10L[-exp10] : v * kPow10L[exp10];
    uint64_t mantissa;
    std::memcpy(&mantissa, &q, sizeof mantissa);  // the low 8 bytes: the 64-bit mantissa
    if ((mantissa & 0x7FF) == 0x400) return false;
    out = static_cast<double>(q);
    return true;
  }
#endif
  return false;
}

}  // namespace

Number Number::of(const Value& v) {
  Number n;
  if (const uint64_t* u = v.as_u64()) {
    n.kind = Kind::U64;
    n.u = *u;
  } else if (const int64_t* i = v.as_i64()) {
    // A signed value that is not negative reads like the unsigned one a text would give.
    if (*i >= 0) {
      n.kind = Kind::U64;
      n.u = static_cast<uint64_t>(*i);
    } else {
      n.kind = Kind::I64;
      n.i = *i;
    }
  } else if (const double* f = v.as_f64()) {
    n.kind = Kind::F64;
    n.f = *f;
  }
  return n;
}

Value Number::value() const {
  switch (kind) {
    case Kind::U64: return Value(u);
    case Kind::I64: return Value::i64(i);
    case Kind::F64: break;
  }
  return Value(f);
}

util::Error TextReader::error_at(size_t consumed, std::string_view message) const {
  size_t line = 1;
  size_t line_start = 0;
  for (size_t k = 0; k < consumed; ++k) {
    if (begin_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  std::string out(message);
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(consumed - line_start);
  return util::Error{std::move(out)};
}

// ---- scalars ----

void TextReader::skip_plain() {
#if defined(__SSE2__)
  // Sixteen bytes at a time: a byte is plain unless it is '"' or '\\' or, read as a signed
  // byte, below 0x20 (controls, and every byte beyond ASCII).
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end_ - p_ >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                         _mm_cmplt_epi8(v, space));
    const int mask = _mm_movemask_epi8(special);
    if (mask != 0) {
      p_ += __builtin_ctz(static_cast<unsigned>(mask));
      return;
    }
    p_ += 16;
  }
#endif
  while (p_ != end_ && kString.cls[static_cast<unsigned char>(*p_)] == 0) ++p_;
}

bool TextReader::string_body(std::string* out) {
  const char* run = p_;
  for (;;) {
    skip_plain();
    if (p_ == end_) return fail(error("EOF while parsing a string"));
    switch (kString.cls[static_cast<unsigned char>(*p_)]) {
      case 1:
        if (out) out->append(run, p_);
        ++p_;
        return true;
      case 3:
        return fail(peek_error("control character (\\u0000-\\u001F) found while parsing a string"));
      case 4: {
        size_t len = utf8_sequence(p_, end_);
        if (!len) return fail(peek_error("invalid unicode code point"));
        p_ += len;
        continue;
      }
      default:
        break;
    }
    // A backslash escape.
    if (out) out->append(run, p_);
    ++p_;
    if (p_ == end_) return fail(error("EOF while parsing a string"));
    char c = *p_++;
    char plain = 0;
    switch (c) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': break;
      default: return fail(error("invalid escape"));
    }
    if (plain) {
      if (out) out->push_back(plain);
      run = p_;
      continue;
    }
    auto hex4 = [&](uint32_t& cp) {
      cp = 0;
      for (int k = 0; k < 4; ++k) {
        if (p_ == end_) return fail(error("EOF while parsing a string"));
        int h = util::hex_digit(*p_++);
        if (h < 0) return fail(error("invalid escape"));
        cp = cp * 16 + static_cast<uint32_t>(h);
      }
      return true;
    };
    uint32_t cp;
    if (!hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(error("invalid unicode code point"));
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
        if (p_ == end_ || (p_[0] == '\\' && end_ - p_ < 2)) return fail(error("EOF while parsing a string"));
        return fail(error("lone leading surrogate in hex escape"));
      }
      p_ += 2;
      uint32_t low;
      if (!hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (out) util::utf8_append(*out, static_cast<char32_t>(cp));
    run = p_;
  }
}

bool TextReader::number_body(Number& out) {
  const char* start = p_;
  bool neg = false;
  if (*p_ == '-') {
    neg = true;
    ++p_;
    if (p_ == end_) return fail(error("EOF while parsing a value"));
  }
  if (!is_digit(*p_)) return fail(peek_error("invalid number"));
  // One pass: the integer part, and for a float its significant digits (up to 19 kept) and
  // the power of ten they are scaled by. A local cursor, so the loops keep it in a register.
  const char* p = p_;
  const char* const end = end_;
  uint64_t mag = 0;
  int count = 0;  // significant digits in mag
  bool overflow = false;
  if (*p == '0') {
    ++p;
    if (p != end && is_digit(*p)) {
      p_ = p;
      return fail(peek_error("invalid number"));
    }
  } else {
    for (; p != end && is_digit(*p); ++p) {
      const auto d = static_cast<uint64_t>(*p - '0');
      const bool past_ten = __builtin_mul_overflow(mag, uint64_t{10}, &mag);
      const bool past_add = __builtin_add_overflow(mag, d, &mag);
      overflow = overflow || past_ten || past_add;
      ++count;
    }
  }
  bool is_float = overflow;
  bool all_digits = count <= 19;  // every significant digit is in mag
  int exp10 = 0;
  if (p != end && *p == '.') {
    is_float = true;
    ++p;
    p_ = p;
    if (p == end) return fail(error("EOF while parsing a value"));
    if (!is_digit(*p)) return fail(peek_error("invalid number"));
    if (mag == 0) {
      for (; p != end && *p == '0'; ++p) --exp10;  // zeros before the first significant digit
    }
    // Eight digits at a time while they fit (the long fractions of floats written out as doubles).
    for (uint64_t w; count <= 11 && end - p >= 8 && eight_digits(p, w); p += 8, count += 8, exp10 -= 8)
      mag = mag * 100000000 + w;
    for (; p != end && is_digit(*p) && count < 19; ++p, ++count, --exp10) mag = mag * 10 + static_cast<uint64_t>(*p - '0');
    if (p != end && is_digit(*p)) {
      all_digits = false;
      while (p != end && is_digit(*p)) ++p;
    }
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    is_float = true;
    ++p;
    bool exp_neg = false;
    if (p != end && (*p == '+' || *p == '-')) exp_neg = *p++ == '-';
    p_ = p;
    if (p == end) return fail(error("EOF while parsing a value"));
    if (!is_digit(*p)) return fail(peek_error("invalid number"));
    int e = 0;
    for (; p != end && is_digit(*p); ++p) {
      if (e < 100000) e = e * 10 + (*p - '0');
    }
    exp10 += exp_neg ? -e : e;
  }
  p_ = p;
  if (!is_float) {
    if (!neg) {
      out.kind = Number::Kind::U64;
      out.u = mag;
      return true;
    }
    if (mag != 0 && mag <= (uint64_t{1} << 63)) {
      out.kind = Number::Kind::I64;
      out.i = static_cast<int64_t>(0 - mag);  // two's complement: -2^63 included
      return true;
    }
    if (mag == 0) {
      out.kind = Number::Kind::F64;
      out.f = -0.0;
      return true;
    }
  }
  out.kind = Number::Kind::F64;
  if (all_digits && !overflow && exact_float(mag, count, exp10, out.f)) {
    if (neg) out.f = -out.f;
    return true;
  }
  auto r = std::from_chars(start, p_, out.f);
  if (r.ec == std::errc::result_out_of_range) {
    // Below the smallest subnormal reads as zero; beyond the largest double is refused.
    std::string copy(start, p_);
    double d = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(d)) return fail(error("number out of range"));
    out.f = d;
  } else if (r.ec != std::errc()) {
    return fail(error("invalid number"));
  }
  return true;
}

bool TextReader::ident(const char* rest, size_t n) {
  // The first byte was peeked and matched.
  ++p_;
  for (size_t k = 0; k < n; ++k) {
    if (p_ == end_) return fail(error("EOF while parsing a value"));
    if (*p_ != rest[k]) return fail(peek_error("expected ident"));
    ++p_;
  }
  return true;
}

util::Status TextReader::string(std::string& out) {
  out.clear();
  ++p_;
  if (!string_body(&out)) return take();
  return {};
}

util::Status TextReader::string(std::string_view& out) {
  ++p_;
  if (!key_body(out)) return take();
  return {};
}

util::Status TextReader::boolean(bool& out) {
  if (*p_ == 't') {
    if (!ident("rue", 3)) return take();
    out = true;
  } else {
    if (!ident("alse", 4)) return take();
    out = false;
  }
  return {};
}

util::Status TextReader::null() {
  if (!ident("ull", 3)) return take();
  return {};
}

// ---- containers ----

util::Status TextReader::enter() {
  if (--budget_ <= 0) {
    ++budget_;
    return error(kRecursion);
  }
  return {};
}

util::Status TextReader::begin_array() {
  ++p_;
  if (--budget_ <= 0) return error(kRecursion);
  first_ = true;
  return {};
}

util::Result<bool> TextReader::next_element() {
  int c = peek();
  if (c == ']') {
    ++p_;
    ++budget_;
    first_ = false;
    return false;
  }
  if (first_) {
    first_ = false;
    if (c < 0) return peek_error("EOF while parsing a list");
    return true;
  }
  if (c == ',') {
    ++p_;
    c = peek();
    if (c == ']') return peek_error("trailing comma");
    if (c < 0) return peek_error("EOF while parsing a value");
    return true;
  }
  if (c < 0) return peek_error("EOF while parsing a list");
  return peek_error("expected `,` or `]`");
}

util::Status TextReader::end_array() {
  int c = peek();
  if (c == ']') {
    ++p_;
    ++budget_;
    return {};
  }
  if (c < 0) return peek_error("EOF while parsing a list");
  if (c == ',') {
    ++p_;
    if (peek() == ']') return peek_error("trailing comma");
  }
  return peek_error("trailing characters");
}

util::Status TextReader::begin_object() {
  ++p_;
  if (--budget_ <= 0) return error(kRecursion);
  first_ = true;
  return {};
}

// What both forms of next_key share: the end of the object, or the separator before a key. Gives
// true with the reader past the key's opening quote.
util::Result<bool> TextReader::key_start() {
  int c = peek();
  if (c == '}') {
    ++p_;
    ++budget_;
    first_ = false;
    return false;
  }
  if (first_) {
    first_ = false;
  } else if (c == ',') {
    ++p_;
    c = peek();
    if (c == '}') return peek_error("trailing comma");
    if (c < 0) return peek_error("EOF while parsing a value");
  } else if (c < 0) {
    return peek_error("EOF while parsing an object");
  } else {
    return peek_error("expected `,` or `}`");
  }
  if (c == '"') {
    ++p_;
    return true;
  }
  if (c < 0) return peek_error("EOF while parsing an object");
  return peek_error("key must be a string");
}

util::Result<bool> TextReader::next_key(std::string& key) {
  auto more = key_start();
  if (!more || !*more) return more;
  key.clear();
  if (!string_body(&key)) return take();
  return true;
}

bool TextReader::key_body(std::string_view& key) {
  // Keys are short plain ASCII nearly always: viewed where they stand.
  const char* start = p_;
  skip_plain();
  if (p_ != end_ && *p_ == '"') {
    key = std::string_view(start, static_cast<size_t>(p_ - start));
    ++p_;
    return true;
  }
  p_ = start;
  scratch_.clear();
  if (!string_body(&scratch_)) return false;
  key = scratch_;
  return true;
}

util::Result<bool> TextReader::next_key_view(std::string_view& key) {
  auto more = key_start();
  if (!more || !*more) return more;
  if (!key_body(key)) return take();
  return true;
}

util::Status TextReader::colon_after_ws() {
  int c = peek();
  if (c == ':') {
    ++p_;
    return {};
  }
  if (c < 0) return peek_error("EOF while parsing an object");
  return peek_error("expected `:`");
}

// ---- whole values ----

template <class T>
void TextReader::Stack<T>::grow() {
  const size_t cap = cap_ ? cap_ * 2 : 64;
  // The values move as bytes (see the class).
  void* d = std::realloc(static_cast<void*>(d_), cap * sizeof(T));
  if (!d) throw std::bad_alloc();
  d_ = static_cast<T*>(d);
  cap_ = cap;
}

namespace {

// Whether key `a` sorts before key `b`, byte by byte. Keys are short: their first eight bytes
// decide nearly always.
bool key_below(const String& a, const String& b) {
  const std::string_view x = a.view(), y = b.view();
  if (x.size() >= 8 && y.size() >= 8) {
    uint64_t u, v;
    std::memcpy(&u, x.data(), 8);
    std::memcpy(&v, y.data(), 8);
    if (u != v) {
      if constexpr (std::endian::native == std::endian::little) {
        u = __builtin_bswap64(u);
        v = __builtin_bswap64(v);
      }
      return u < v;
    }
  }
  return x < y;
}

// Members in the order of their keys, of repeated keys the last one, moved as bytes (they
// may belong to an arena). Gives the count kept.
size_t sort_members(Member* m, size_t n) {
  bool sorted = true;
  for (size_t i = 1; i < n && sorted; ++i) sorted = key_below(m[i - 1].first, m[i].first);
  if (sorted) return n;
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [m](uint32_t a, uint32_t b) { return m[a].first.view() < m[b].first.view(); });
  std::vector<unsigned char> bytes(n * sizeof(Member));
  auto* kept = reinterpret_cast<Member*>(bytes.data());
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    Member& here = m[order[i]];
    if (i + 1 < n && m[order[i + 1]].first.view() == here.first.view()) {
      here.~Member();  // a later member of the same key stays
      continue;
    }
    std::memcpy(static_cast<void*>(kept + k++), static_cast<const void*>(&here), sizeof(Member));
  }
  std::memcpy(static_cast<void*>(m), static_cast<const void*>(kept), k * sizeof(Member));
  return k;
}

}  // namespace

bool TextReader::parse(Value& out) {
  skip_ws();
  if (p_ == end_) return fail(peek_error("EOF while parsing a value"));
  if (values_left_ == 0) return fail(peek_error("too many values"));
  --values_left_;
  switch (*p_) {
    case 'n':
      if (!ident("ull", 3)) return false;
      return true;
    case 't':
      if (!ident("rue", 3)) return false;
      out.set_type(Type::Bool);
      out.b_[0] = 1;
      return true;
    case 'f':
      if (!ident("alse", 4)) return false;
      out.set_type(Type::Bool);
      return true;
    case '"': {
      ++p_;
      std::string_view text;
      if (!key_body(text)) return false;
      out.set_type(Type::String);
      out.make_text(text, arena_);
      return true;
    }
    case '[': {
      ++p_;
      if (--budget_ <= 0) return fail(error(kRecursion));
      skip_ws();
      if (p_ == end_) return fail(peek_error("EOF while parsing a list"));
      out.set_type(Type::Array);
      if (*p_ == ']') {
        ++p_;
        ++budget_;
        return true;
      }
      // Elements gather on a stack the whole text shares and move once into a block of
      // their number.
      const size_t base = elements_.size();
      for (;;) {
        {
          // Read aside: a container read within pushes on the same stack, which may move.
          Value v;
          if (!parse(v)) return false;
          std::memcpy(elements_.push(), static_cast<const void*>(&v), sizeof(Value));
          v.set_null();
        }
        skip_ws();
        if (p_ == end_) return fail(peek_error("EOF while parsing a list"));
        if (*p_ == ',') {
          ++p_;
          skip_ws();
          if (p_ != end_ && *p_ == ']') return fail(peek_error("trailing comma"));
          continue;
        }
        if (*p_ == ']') {
          ++p_;
          ++budget_;
          const size_t n = elements_.size() - base;
          detail::Block* b = detail::make_block(n, sizeof(Value), arena_);
          std::memcpy(static_cast<void*>(b + 1), static_cast<const void*>(elements_.at(base)), n * sizeof(Value));
          elements_.cut(base, false);
          out.set_block(b);
          out.set_count(static_cast<uint32_t>(n));
          return true;
        }
        return fail(peek_error("expected `,` or `]`"));
      }
    }
    case '{': {
      ++p_;
      if (--budget_ <= 0) return fail(error(kRecursion));
      skip_ws();
      out.set_type(Type::Object);
      if (p_ != end_ && *p_ == '}') {
        ++p_;
        ++budget_;
        return true;
      }
      // Members gather as elements do; the object sorts them once (records come sorted from
      // our own writers, so that is one look) and of a repeated key keeps the later value.
      const size_t base = members_.size();
      for (;;) {
        if (p_ == end_) return fail(peek_error("EOF while parsing an object"));
        if (*p_ != '"') return fail(peek_error("key must be a string"));
        ++p_;
        std::string_view k;
        if (!key_body(k)) return false;
        // Made before the value is read: a key with escapes is viewed in scratch_.
        Member m;
        m.first.make_text(k, arena_);
        skip_ws();
        if (p_ == end_) return fail(peek_error("EOF while parsing an object"));
        if (*p_ != ':') return fail(peek_error("expected `:`"));
        ++p_;
        if (!parse(m.second)) return false;
        std::memcpy(members_.push(), static_cast<const void*>(&m), sizeof(Member));
        m.first.set_null();
        m.second.set_null();
        skip_ws();
        if (p_ == end_) return fail(peek_error("EOF while parsing an object"));
        if (*p_ == ',') {
          ++p_;
          skip_ws();
          if (p_ == end_) return fail(peek_error("EOF while parsing a value"));
          if (*p_ == '}') return fail(peek_error("trailing comma"));
          continue;
        }
        if (*p_ == '}') {
          ++p_;
          ++budget_;
          const size_t n = sort_members(members_.at(base), members_.size() - base);
          detail::Block* b = detail::make_block(n, sizeof(Member), arena_);
          std::memcpy(static_cast<void*>(b + 1), static_cast<const void*>(members_.at(base)), n * sizeof(Member));
          members_.cut(base, false);
          out.set_block(b);
          out.set_count(static_cast<uint32_t>(n));
          return true;
        }
        return fail(peek_error("expected `,` or `}`"));
      }
    }
    default:
      if (*p_ == '-' || is_digit(*p_)) {
        Number n;
        if (!number_body(n)) return false;
        switch (n.kind) {
          case Number::Kind::U64:
            out.set_type(Type::U64);
            out.store(0, n.u);
            break;
          case Number::Kind::I64:
            out.set_type(Type::I64);
            out.store(0, n.i);
            break;
          case Number::Kind::F64:
            out.set_type(Type::F64);
            out.store(0, n.f);
            break;
        }
        return true;
      }
      return fail(peek_error("expected value"));
  }
}

bool TextReader::skip() {
  skip_ws();
  if (p_ == end_) return fail(peek_error("EOF while parsing a value"));
  switch (*p_) {
    case 'n': return ident("ull", 3);
    case 't': return ident("rue", 3);
    case 'f': return ident("alse", 4);
    case '"': ++p_; return string_body(nullptr);
    case '[': {
      ++p_;
      if (--budget_ <= 0) return fail(error(kRecursion));
      skip_ws();
      if (p_ == end_) return fail(peek_error("EOF while parsing a list"));
      if (*p_ == ']') {
        ++p_;
        ++budget_;
        return true;
      }
      for (;;) {
        if (!skip()) return false;
        skip_ws();
        if (p_ == end_) return fail(peek_error("EOF while parsing a list"));
        if (*p_ == ',') {
          ++p_;
          skip_ws();
          if (p_ != end_ && *p_ == ']') return fail(peek_error("trailing comma"));
          continue;
        }
        if (*p_ == ']') {
          ++p_;
          ++budget_;
          return true;
        }
        return fail(peek_error("expected `,` or `]`"));
      }
    }
    case '{': {
      ++p_;
      if (--budget_ <= 0) return fail(error(kRecursion));
      skip_ws();
      if (p_ != end_ && *p_ == '}') {
        ++p_;
        ++budget_;
        return true;
      }
      for (;;) {
        if (p_ == end_) return fail(peek_error("EOF while parsing an object"));
        if (*p_ != '"') return fail(peek_error("key must be a string"));
        ++p_;
        if (!string_body(nullptr)) return false;
        skip_ws();
        if (p_ == end_) return fail(peek_error("EOF while parsing an object"));
        if (*p_ != ':') return fail(peek_error("expected `:`"));
        ++p_;
        if (!skip()) return false;
        skip_ws();
        if (p_ == end_) return fail(peek_error("EOF while parsing an object"));
        if (*p_ == ',') {
          ++p_;
          skip_ws();
          if (p_ == end_) return fail(peek_error("EOF while parsing a value"));
          if (*p_ == '}') return fail(peek_error("trailing comma"));
          continue;
        }
        if (*p_ == '}') {
          ++p_;
          ++budget_;
          return true;
        }
        return fail(peek_error("expected `,` or `}`"));
      }
    }
    default:
      if (*p_ == '-' || is_digit(*p_)) {
        Number n;
        return number_body(n);
      }
      return fail(peek_error("expected value"));
  }
}

util::Status TextReader::skip_value() {
  if (!skip()) return take();
  return {};
}

size_t TextReader::elements_ahead(size_t& bytes) {
  const char* p = p_;
  size_t depth = 0;
  size_t n = 0;
  bytes = 0;
  while (p != end_) {
    const char c = *p++;
    if (c == '"') {
      // To the closing quote, past escapes, sixteen bytes at a time where it can.
      for (;;) {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        while (end_ - p >= 16) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
          const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
          if (mask != 0) {
            p += __builtin_ctz(static_cast<unsigned>(mask));
            break;
          }
          p += 16;
        }
#endif
        while (p != end_ && *p != '"' && *p != '\\') ++p;
        if (end_ - p < 2) return n;
        if (*p == '"') {
          ++p;
          break;
        }
        p += 2;  // a backslash and the byte it escapes
      }
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (depth == 0) {
        bytes = static_cast<size_t>(p - 1 - p_);
        return n + 1;
      }
      --depth;
    } else if (c == ',' && depth == 0) {
      ++n;
      bytes = static_cast<size_t>(p - 1 - p_);
    }
  }
  return n;
}

bool TextReader::parse_whole(Value& out) {
  if (parse(out)) return true;
  elements_.cut(0, true);
  members_.cut(0, true);
  return false;
}

util::Status TextReader::value(Value& out) {
  Value v;
  if (!parse_whole(v)) return take();
  out = std::move(v);
  return {};
}

util::Status TextReader::tree(Value& out) {
  const int c = peek();
  if (c != '[' && c != '{') return value(out);
  // The first chunk sized to the text: a small text's tree takes about as many bytes.
  auto arena = std::make_unique<detail::Arena>(static_cast<size_t>(end_ - p_));
  arena_ = arena.get();
  Value v;
  const bool ok = parse_whole(v);
  arena_ = nullptr;
  if (!ok) return take();
  if (v.block()) {
    v.b_[14] |= detail::Node::kOwner;
    arena.release();
  }
  out = std::move(v);
  return {};
}

util::Status TextReader::finish() {
  if (peek() >= 0) return peek_error("trailing characters");
  return {};
}

util::Result<std::string> TextReader::describe_next() {
  int c = peek();
  switch (c) {
    case -1: return peek_error("EOF while parsing a value");
    case 'n':
      if (!ident("ull", 3)) return take();
      return std::string("null");
    case 't':
      if (!ident("rue", 3)) return take();
      return std::string("boolean `true`");
    case 'f':
      if (!ident("alse", 4)) return take();
      return std::string("boolean `false`");
    case '"': {
      ++p_;
      std::string s;
      if (!string_body(&s)) return take();
      return describe_string(s);
    }
    case '[': return std::string("sequence");
    case '{': return std::string("map");
    default:
      if (c == '-' || is_digit(static_cast<char>(c))) {
        Number n;
        if (!number_body(n)) return take();
        return describe(n);
      }
      return peek_error("expected value");
  }
}

util::Error TextReader::invalid_type(std::string_view expected) {
  auto d = describe_next();
  if (!d) return std::move(d).take_error();
  std::string msg = json::invalid_type(*d, expected);
  // A bracket is named without being read: the position counts it.
  if (*d == "sequence" || *d == "map") return peek_error(msg);
  return error(msg);
}

}  // namespace json

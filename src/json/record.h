#pragma once
// The record engine: every record of the system is described once, by a field table, and the
// code below reads it from each of the three sources a record comes from, writes it as a value
// tree and gives its one-line debug text. Adding a field to a record is one line of its table.
//
// Reading, from:
//
//   text     JSON text, read straight from the characters through a json::TextReader;
//            every error ends with " at line L column C";
//   value    a value tree (json::Value), which the reader consumes (texts and lists are
//            moved out of it); errors carry no position;
//   content  the buffered content of an edit operation: a value tree read with the content
//            flag. It differs from a value tree in two texts only: an array longer than the
//            record says "invalid length 6, expected 5 elements in sequence" (value tree:
//            "... expected fewer elements in array"), and an enumeration's one-key object
//            may hold {} as well as null.
//
// Declaring a record reader:
//
//   struct Toy { std::string id; std::optional<std::string> parent; bool visible = true;
//                uint16_t weight = 0; std::vector<Item> items; Kind kind = Kind::A; };
//
//   const json::Record<Toy>& toy_record() {
//     static const json::Record<Toy> r{"Toy", {             // "struct Toy", "struct Toy with 6 elements"
//         json::field("id", &Toy::id),                      // required; reader from the member type
//         json::field("parent", &Toy::parent),              // std::optional member: optional field
//         json::field("visible", &Toy::visible).or_default(true),
//         json::field("weight", &Toy::weight),              // uint16_t reads as "u16"
//         json::field("items", &Toy::items, json::as::list(item_record())).or_default(),
//         json::field("kind", &Toy::kind, kind_enum).or_default(),   // first variant
//     }};
//     return r;
//   }
//   constexpr json::Enum<Kind> kind_enum{kKindNames};     // std::array<std::string_view, N>
//
//   util::Result<Toy> read_toy_text(json::TextReader& r) { return json::read_text(toy_record(), r); }
//   util::Result<Toy> read_toy_value(const json::Value& v) { return json::read_value(toy_record(), v); }
//   util::Result<Toy> read_toy_content(const json::Value& v) { return json::read_content(toy_record(), v); }
//   std::optional<size_t> read_toy_key(std::string_view k) { return toy_record().key(k); }
//   util::Result<Kind> read_kind_name(std::string_view s) { return kind_enum.name(s); }
//
// Writing (Record::write): an object holding every field under its key, in the tree's sorted
// key order; a field marked .omit_empty() is left out when its value is empty. Debug text
// (Record::debug): `Toy { id: "t1", parent: None, visible: true, ... }` in table order.
//
// Fields stand in declaration order: that order is the array shape's, the debug text's and
// the order in which missing fields are looked for. Keys are compared byte for byte; other keys are skipped.
// Keys must outlive the table (string literals). Tables are best made as function-local
// statics, as above, so a table that names another is built after it.
//
// Presence:
//   required   (default) absent from an object: "missing field `k`"; short array: "invalid
//              length i, expected struct X with N elements".
//   optional   (default for std::optional members; .optional()) absent from an object gives
//              none; in the array shape its element must be there; null gives none.
//   defaulted  (.or_default(v), v defaults to the member type's T{}) absent from an object or
//              past the end of a short array gives v. null is NOT absent: it fails with the
//              field type's "invalid type: null, expected ...".
//
// Type readers (json::as::...), each with its expectation text:
//   text "a string", boolean "a boolean", f32 "f32", f64 "f64", i64 "i64", u64 "u64",
//   u16 "u16", nullable(r) (null is none), list(r) "a sequence", string_map "a map",
//   f32_pair "a tuple of size 2", record(table) "struct X", and an Enum<E> itself.
// The reader of a member is deduced from its type by json::DefaultReader<T>: std::string,
// bool, float, double, int64_t, uint64_t, uint16_t, std::optional<T>, std::vector<T>,
// std::map<std::string, std::string>, std::pair<float, float>. Specialise DefaultReader for
// a record or enumeration type to have it (and lists of it) deduced too:
//   template <> struct json::DefaultReader<Item> {
//     static auto get() { return json::as::record(item_record()); } };
//
// Each type reader also writes its type and gives its debug text: a text is written as it is
// and shown quoted and escaped; a 32-bit float is widened to 64 bits (null when not finite)
// and shown with its shortest digits; none is null and `None`, a value of an optional is
// `Some(...)`; lists are arrays and `[a, b]`; a pair `(x, y)`; a map `{"k": "v"}`; an
// enumeration its variant's name; a record its object and `Name { ... }`.
//
// A type reader is any class with
//   using type = T;
//   util::Status read_text(json::TextReader&, T& out) const;
//   util::Status read_tree(const json::Value&, json::Source, T& out) const;
//   json::Value write(const T&) const;
//   void debug(const T&, std::string& out) const;     // appends
// so a field with rules of its own can bring its own reader.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/errors.h"
#include "json/print.h"
#include "json/reader.h"
#include "json/value.h"
#include "util/debug_text.h"
#include "util/number.h"
#include "util/result.h"

namespace json {

// The tree sources.
enum class Source : uint8_t { Value, Content };

enum class Presence : uint8_t { Required, Optional, Defaulted };

// ---- number conversions shared by the sources (messages without position) ----
util::Status to_i64(const Number& n, int64_t& out);
util::Status to_u64(const Number& n, uint64_t& out);
util::Status to_u16(const Number& n, uint16_t& out);
// The float conversions cannot fail, and are the most frequent: here, to be inlined.
// A 64-bit float rounded to the nearest 32-bit float; beyond the 32-bit range the infinity
// of its sign (a plain conversion would be undefined there).
inline float narrow_f32(double d) {
  // Halfway between the largest float and 2^128: from here on, rounding gives infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (d >= kOverflow) return std::numeric_limits<float>::infinity();
  if (d <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}
inline util::Status to_f32(const Number& n, float& out) {
  switch (n.kind) {
    case Number::Kind::U64: out = static_cast<float>(n.u); break;
    case Number::Kind::I64: out = static_cast<float>(n.i); break;
    case Number::Kind::F64: out = narrow_f32(n.f); break;
  }
  return {};
}
inline util::Status to_f64(const Number& n, double& out) {
  switch (n.kind) {
    case Number::Kind::U64: out = static_cast<double>(n.u); break;
    case Number::Kind::I64: out = static_cast<double>(n.i); break;
    case Number::Kind::F64: out = n.f; break;
  }
  return {};
}

namespace detail {

// The surplus text of an array longer than `count` fields, for a tree source.
std::string surplus_text(Source s, size_t count);

template <class T, util::Status (*Convert)(const Number&, T&)>
struct NumberReader {
  using type = T;
  std::string_view expected;
  util::Status read_text(TextReader& r, T& out) const {
    int c = r.peek();
    if (c == '-' || (c >= '0' && c <= '9')) {
      Number n;
      if (auto s = r.number(n); !s) return s;
      if (auto s = Convert(n, out); !s) return r.error(s.error());
      return {};
    }
    return r.invalid_type(expected);
  }
  util::Status read_tree(const Value& v, Source, T& out) const {
    if (!v.is_number()) return util::err(invalid_type(describe(v), expected));
    return Convert(Number::of(v), out);
  }
  // Floats that are not finite write null (JSON has no form for them).
  Value write(T v) const {
    if constexpr (std::is_floating_point_v<T>) {
      if (!std::isfinite(v)) return Value();
    }
    return Value(v);
  }
  void debug(T v, std::string& out) const {
    if constexpr (std::is_floating_point_v<T>)
      util::append_debug_float(out, v);
    else
      util::append_integer(out, v);
  }
};

}  // namespace detail

namespace as {

struct Text {
  using type = std::string;
  util::Status read_text(TextReader& r, std::string& out) const {
    if (r.peek() == '"') return r.string(out);
    return r.invalid_type("a string");
  }
  util::Status read_tree(const Value& v, Source, std::string& out) const {
    if (const String* s = v.as_string()) {
      out.assign(s->data(), s->size());
      return {};
    }
    return util::err(invalid_type(describe(v), "a string"));
  }
  Value write(const std::string& s) const { return Value(s); }
  void debug(const std::string& s, std::string& out) const { util::append_debug_str(out, s); }
};

struct Boolean {
  using type = bool;
  util::Status read_text(TextReader& r, bool& out) const {
    int c = r.peek();
    if (c == 't' || c == 'f') return r.boolean(out);
    return r.invalid_type("a boolean");
  }
  util::Status read_tree(const Value& v, Source, bool& out) const {
    if (const bool* b = v.as_bool()) {
      out = *b;
      return {};
    }
    return util::err(invalid_type(describe(v), "a boolean"));
  }
  Value write(bool b) const { return Value(b); }
  void debug(bool b, std::string& out) const { out += b ? "true" : "false"; }
};

inline constexpr Text text{};
inline constexpr Boolean boolean{};
inline constexpr detail::NumberReader<float, to_f32> f32{"f32"};
inline constexpr detail::NumberReader<double, to_f64> f64{"f64"};
inline constexpr detail::NumberReader<int64_t, to_i64> i64{"i64"};
inline constexpr detail::NumberReader<uint64_t, to_u64> u64{"u64"};
inline constexpr detail::NumberReader<uint16_t, to_u16> u16{"u16"};

}  // namespace as

template <class R>
class Record;

namespace detail {

// Prints what `rd.write(v)` would give, compact. Records and lists of them print themselves,
// so a long list of records is printed without first building its whole tree.
template <class Rd, class T>
void print_with(const Rd& rd, std::string& out, const T& v) {
  if constexpr (requires { rd.print(out, v); })
    rd.print(out, v);
  else
    print_to(out, rd.write(v));
}

// Tables are held by address inside other readers; everything else by value.
template <class R>
struct RecordRef {
  using type = R;
  const Record<R>* table;
  util::Status read_text(TextReader& r, R& out) const { return table->read_text(r, out); }
  util::Status read_tree(const Value& v, Source s, R& out) const { return table->read_tree(v, s, out); }
  Value write(const R& v) const { return table->write(v); }
  void print(std::string& out, const R& v) const { table->print_to(out, v); }
  void debug(const R& v, std::string& out) const { table->debug(v, out); }
};

template <class Rd>
struct Stored {
  using type = Rd;
  static const Rd& of(const Rd& rd) { return rd; }
};
template <class R>
struct Stored<Record<R>> {
  using type = RecordRef<R>;
  static RecordRef<R> of(const Record<R>& t) { return RecordRef<R>{&t}; }
};
template <class Rd>
typename Stored<Rd>::type stored(const Rd& rd) {
  return Stored<Rd>::of(rd);
}

template <class Rd>
struct Nullable {
  using type = std::optional<typename Rd::type>;
  Rd inner;
  util::Status read_text(TextReader& r, type& out) const {
    if (r.peek() == 'n') {
      out.reset();
      return r.null();
    }
    out.emplace();
    return inner.read_text(r, *out);
  }
  util::Status read_tree(const Value& v, Source s, type& out) const {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    out.emplace();
    return inner.read_tree(v, s, *out);
  }
  Value write(const type& v) const { return v ? inner.write(*v) : Value(); }
  void print(std::string& out, const type& v) const {
    if (v)
      print_with(inner, out, *v);
    else
      out += "null";
  }
  void debug(const type& v, std::string& out) const {
    if (!v) {
      out += "None";
      return;
    }
    out += "Some(";
    inner.debug(*v, out);
    out += ')';
  }
};

template <class Rd>
struct List {
  using type = std::vector<typename Rd::type>;
  Rd inner;
  util::Status read_text(TextReader& r, type& out) const {
    if (r.peek() != '[') return r.invalid_type("a sequence");
    out.clear();
    if (auto s = r.begin_array(); !s) return s;
    // A long list of large records (a file's nodes) is counted ahead once it holds 256, so
    // that it is not moved to a larger place again and again as it grows: with pages mapped
    // afresh for each larger place, that was most of reading a file of many thousand nodes.
    // What is set aside stays within twice the length of the text counted, however small the
    // elements written there.
    constexpr size_t kCountAfter = 256;
    constexpr size_t kSize = sizeof(typename Rd::type);
    constexpr bool kLarge = kSize >= 128;
    for (;;) {
      auto more = r.next_element();
      if (!more) return std::move(more).take_error();
      if (!*more) {
        // A short list of large records (a file of a few dozen nodes, the usual) grew by
        // doubling and holds room for up to as many again: it is moved once into a place of
        // its length, which costs less than counting it ahead.
        if constexpr (kLarge) {
          if (out.capacity() > out.size()) out.shrink_to_fit();
        }
        return {};
      }
      if constexpr (kLarge) {
        if (out.size() == kCountAfter) {
          size_t bytes = 0;
          const size_t ahead = r.elements_ahead(bytes);
          out.reserve(kCountAfter + std::min(ahead, 2 * bytes / kSize));
        }
      }
      out.emplace_back();
      if (auto s = inner.read_text(r, out.back()); !s) return s;
    }
  }
  util::Status read_tree(const Value& v, Source s, type& out) const {
    const Array* a = v.as_array();
    if (!a) return util::err(invalid_type(describe(v), "a sequence"));
    out.clear();
    out.reserve(a->size());
    for (const Value& e : *a) {
      out.emplace_back();
      if (auto st = inner.read_tree(e, s, out.back()); !st) return st;
    }
    return {};
  }
  Value write(const type& v) const {
    Array a;
    a.reserve(v.size());
    for (const auto& e : v) a.push_back(inner.write(e));
    return Value(std::move(a));
  }
  void print(std::string& out, const type& v) const {
    out.push_back('[');
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out.push_back(',');
      print_with(inner, out, v[i]);
    }
    out.push_back(']');
  }
  void debug(const type& v, std::string& out) const {
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ", ";
      inner.debug(v[i], out);
    }
    out += ']';
  }
};

}  // namespace detail

namespace as {

// A map from text to text: a JSON object whose values are strings ("a map"). A key given
// twice in a text keeps the later value, as in a value tree.
struct StringMap {
  using type = std::map<std::string, std::string>;
  util::Status read_text(TextReader& r, type& out) const;
  util::Status read_tree(const Value& v, Source s, type& out) const;
  Value write(const type& v) const;
  void debug(const type& v, std::string& out) const;
};

// A pair of 32-bit floats given as an array of two numbers ("a tuple of size 2").
struct F32Pair {
  using type = std::pair<float, float>;
  util::Status read_text(TextReader& r, type& out) const;
  util::Status read_tree(const Value& v, Source s, type& out) const;
  Value write(const type& v) const;
  void debug(const type& v, std::string& out) const;
};

inline constexpr StringMap string_map{};
inline constexpr F32Pair f32_pair{};

template <class Rd>
auto nullable(const Rd& inner) {
  using S = typename detail::Stored<Rd>::type;
  return detail::Nullable<S>{detail::stored(inner)};
}
template <class Rd>
auto list(const Rd& inner) {
  using S = typename detail::Stored<Rd>::type;
  return detail::List<S>{detail::stored(inner)};
}
template <class R>
detail::RecordRef<R> record(const Record<R>& table) {
  return detail::RecordRef<R>{&table};
}

}  // namespace as

// ---- enumerations ----

// An enumeration of unit variants, numbered 0, 1, ... in the order of `names`. Read from a
// string holding the name, or from an object whose one key is the name and whose value is
// null ({} too from buffered content).
template <class E>
class Enum {
 public:
  using type = E;
  template <size_t N>
  constexpr Enum(const std::array<std::string_view, N>& names) : names_(names) {}
  constexpr explicit Enum(std::span<const std::string_view> names) : names_(names) {}

  std::span<const std::string_view> names() const { return names_; }

  // The name matcher: the variant whose name is `text` byte for byte, or "unknown variant
  // `text`, expected ..." listing every name.
  util::Result<E> name(std::string_view text) const {
    for (size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == text) return static_cast<E>(i);
    return util::err(unknown_variant(text, names_));
  }

  util::Status read_text(TextReader& r, E& out) const {
    int c = r.peek();
    if (c == '"') return named_text(r, out);
    if (c < 0) return r.peek_error("EOF while parsing a value");
    if (c != '{') return r.peek_error("expected value");
    r.bump();
    if (auto s = r.enter(); !s) return s;
    c = r.peek();
    if (c == '}') return r.peek_error("expected value");
    if (c < 0) return r.peek_error("EOF while parsing an object");
    if (c != '"') return r.peek_error("key must be a string");
    if (auto s = named_text(r, out); !s) return s;
    if (auto s = r.colon(); !s) return s;
    c = r.peek();
    if (c < 0) return r.peek_error("EOF while parsing a value");
    if (c != 'n') return r.invalid_type("unit");
    if (auto s = r.null(); !s) return s;
    c = r.peek();
    if (c == '}') {
      r.bump();
      r.leave();
      return {};
    }
    if (c < 0) return r.peek_error("EOF while parsing an object");
    return r.peek_error("expected value");
  }

  // The variant's name.
  std::string_view name_of(E v) const { return names_[static_cast<size_t>(v)]; }
  Value write(E v) const { return Value(name_of(v)); }
  void debug(E v, std::string& out) const { out += name_of(v); }

  util::Status read_tree(const Value& v, Source s, E& out) const {
    if (const String* str = v.as_string()) return named(*str, out);
    const Object* o = v.as_object();
    if (!o) return util::err(invalid_type(describe(v), "string or map"));
    if (o->size() != 1) return util::err(invalid_value("map", "map with a single key"));
    const auto& [key, unit] = *o->begin();
    if (auto st = named(key, out); !st) return st;
    if (unit.is_null()) return {};
    if (s == Source::Content && unit.is_object() && unit.as_object()->empty()) return {};
    return util::err(invalid_type(describe(unit), "unit"));
  }

 private:
  util::Status named(std::string_view text, E& out) const {
    auto e = name(text);
    if (!e) return std::move(e).take_error();
    out = *e;
    return {};
  }
  util::Status named_text(TextReader& r, E& out) const {
    std::string_view text;
    if (auto s = r.string(text); !s) return s;
    auto e = name(text);
    if (!e) return r.error(e.error());
    out = *e;
    return {};
  }

  std::span<const std::string_view> names_;
};

// ---- deduced readers ----

template <class T>
struct DefaultReader;  // specialise for records and enumerations (see the top of this file)

template <>
struct DefaultReader<std::string> {
  static auto get() { return as::text; }
};
template <>
struct DefaultReader<bool> {
  static auto get() { return as::boolean; }
};
template <>
struct DefaultReader<float> {
  static auto get() { return as::f32; }
};
template <>
struct DefaultReader<double> {
  static auto get() { return as::f64; }
};
template <>
struct DefaultReader<int64_t> {
  static auto get() { return as::i64; }
};
template <>
struct DefaultReader<uint64_t> {
  static auto get() { return as::u64; }
};
template <>
struct DefaultReader<uint16_t> {
  static auto get() { return as::u16; }
};
template <>
struct DefaultReader<std::map<std::string, std::string>> {
  static auto get() { return as::string_map; }
};
template <>
struct DefaultReader<std::pair<float, float>> {
  static auto get() { return as::f32_pair; }
};
template <class T>
struct DefaultReader<std::optional<T>> {
  static auto get() { return as::nullable(DefaultReader<T>::get()); }
};
template <class T>
struct DefaultReader<std::vector<T>> {
  static auto get() { return as::list(DefaultReader<T>::get()); }
};

// ---- fields ----

namespace detail {

template <class R>
struct FieldOps {
  virtual ~FieldOps() = default;
  virtual util::Status read_text(TextReader& r, R& out) const = 0;
  virtual util::Status read_tree(const Value& v, Source s, R& out) const = 0;
  // An absent optional or defaulted field: none or the default.
  virtual void fill(R& out) const = 0;
  virtual Value write(const R& in) const = 0;
  // What `write` gives, printed compact.
  virtual void print(const R& in, std::string& out) const = 0;
  virtual void debug(const R& in, std::string& out) const = 0;
  // The value is empty (for fields that the writer leaves out then).
  virtual bool empty(const R& in) const = 0;
};

// Texts, lists and maps are empty by `empty()`, other records by `is_empty()`.
template <class M>
concept HasEmpty = requires(const M& m) { { m.empty() } -> std::convertible_to<bool>; } ||
                   requires(const M& m) { { m.is_empty() } -> std::convertible_to<bool>; };

template <class R, class M, class Rd>
struct FieldImpl final : FieldOps<R> {
  FieldImpl(M R::*m, Rd rd, std::optional<M> d) : member(m), reader(std::move(rd)), def(std::move(d)) {}
  util::Status read_text(TextReader& r, R& out) const override { return reader.read_text(r, out.*member); }
  util::Status read_tree(const Value& v, Source s, R& out) const override {
    return reader.read_tree(v, s, out.*member);
  }
  void fill(R& out) const override { out.*member = def ? *def : M{}; }
  Value write(const R& in) const override { return reader.write(in.*member); }
  void print(const R& in, std::string& out) const override { print_with(reader, out, in.*member); }
  void debug(const R& in, std::string& out) const override { reader.debug(in.*member, out); }
  bool empty(const R& in) const override {
    if constexpr (requires(const M& m) { m.empty(); })
      return (in.*member).empty();
    else if constexpr (requires(const M& m) { m.is_empty(); })
      return (in.*member).is_empty();
    else
      return false;
  }

  M R::*member;
  Rd reader;
  std::optional<M> def;
};

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

}  // namespace detail

// One entry of a record's field table (made by json::field).
template <class R>
struct Field {
  std::string_view key;
  Presence presence = Presence::Required;
  bool omit_empty = false;  // the writer leaves the field out when its value is empty
  std::shared_ptr<const detail::FieldOps<R>> ops;
};

template <class R, class M, class Rd>
class FieldSpec {
 public:
  FieldSpec(std::string_view key, M R::*member, Rd reader)
      : key_(key), member_(member), reader_(std::move(reader)),
        presence_(detail::kIsOptional<M> ? Presence::Optional : Presence::Required) {}

  // Must be present (also for a std::optional member, which then takes null only).
  FieldSpec required() const {
    FieldSpec f = *this;
    f.presence_ = Presence::Required;
    f.def_.reset();
    return f;
  }
  // Absent gives none (M{}).
  FieldSpec optional() const {
    FieldSpec f = *this;
    f.presence_ = Presence::Optional;
    f.def_.reset();
    return f;
  }
  // Absent gives `value`.
  FieldSpec or_default(M value = M{}) const {
    FieldSpec f = *this;
    f.presence_ = Presence::Defaulted;
    f.def_ = std::move(value);
    return f;
  }
  // Written only when not empty (an empty text, list or store is left out of the object).
  FieldSpec omit_empty() const
    requires detail::HasEmpty<M>
  {
    FieldSpec f = *this;
    f.omit_empty_ = true;
    return f;
  }

  operator Field<R>() const {
    return Field<R>{key_, presence_, omit_empty_,
                    std::make_shared<detail::FieldImpl<R, M, Rd>>(member_, reader_, def_)};
  }

 private:
  std::string_view key_;
  M R::*member_;
  Rd reader_;
  Presence presence_;
  std::optional<M> def_;
  bool omit_empty_ = false;
};

// A field whose reader follows from the member's type.
template <class R, class M>
auto field(std::string_view key, M R::*member) {
  using Rd = decltype(DefaultReader<M>::get());
  return FieldSpec<R, M, Rd>(key, member, DefaultReader<M>::get());
}
// A field with an explicit reader (a record table, an Enum, as::list(...), ...).
template <class R, class M, class Rd>
auto field(std::string_view key, M R::*member, const Rd& reader) {
  using S = typename detail::Stored<Rd>::type;
  static_assert(std::is_same_v<typename S::type, M>, "the reader reads another type than the member's");
  return FieldSpec<R, M, S>(key, member, detail::stored(reader));
}

// ---- records ----

namespace detail {

// Keys are a few bytes long: the lengths are compared before any byte.
inline bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace detail

template <class R>
class Record {
 public:
  using type = R;
  static constexpr size_t kMaxFields = 64;

  // `name` is the type name in errors and in the debug text: "Node" gives "struct Node",
  // "struct Node with 15 elements" and `Node { ... }`. At most 64 fields: a longer table is a
  // programming error and stops the program when it is built.
  Record(std::string_view name, std::initializer_list<Field<R>> fields)
      : fields_(fields), name_(name), expecting_("struct " + name_) {
    if (fields_.size() > kMaxFields) std::abort();
    length_text_ = expecting_ + " with " + std::to_string(fields_.size()) + " elements";
    // The writer fills objects in key order, each member at the end.
    for (size_t i = 0; i < fields_.size(); ++i) by_key_.push_back(static_cast<uint8_t>(i));
    std::sort(by_key_.begin(), by_key_.end(), [&](uint8_t a, uint8_t b) { return fields_[a].key < fields_[b].key; });
    rank_.resize(fields_.size());
    for (size_t i = 0; i < by_key_.size(); ++i) rank_[by_key_[i]] = static_cast<uint8_t>(i);
    for (const Field<R>& f : fields_) keys_.push_back(f.key);
    after_sorted_.assign(fields_.size() + 1, kNone);
    if (!fields_.empty()) after_sorted_[0] = by_key_[0];
    for (size_t i = 0; i < fields_.size(); ++i)
      if (rank_[i] + size_t{1} < fields_.size()) after_sorted_[i + 1] = by_key_[rank_[i] + size_t{1}];
  }

  const std::string& name() const { return name_; }

  // "struct X" and "struct X with N elements".
  const std::string& expecting() const { return expecting_; }
  const std::string& length_text() const { return length_text_; }
  size_t size() const { return fields_.size(); }
  const Field<R>& operator[](size_t i) const { return fields_[i]; }

  // The key matcher: the position of the field whose key is `k` byte for byte; none means
  // the key is skipped.
  std::optional<size_t> key(std::string_view k) const {
    for (size_t i = 0; i < fields_.size(); ++i)
      if (detail::same_key(fields_[i].key, k)) return i;
    return std::nullopt;
  }

  // The object of every field under its key (those marked omit_empty only when not empty).
  Value write(const R& in) const {
    Object o;
    for (uint8_t i : by_key_) {
      const Field<R>& f = fields_[i];
      if (f.omit_empty && f.ops->empty(in)) continue;
      o.emplace_hint(o.end(), f.key, f.ops->write(in));
    }
    return Value(std::move(o));
  }

  // `json::print(write(in))`, appended, made without building the tree.
  void print_to(std::string& out, const R& in) const {
    out.push_back('{');
    bool first = true;
    for (uint8_t i : by_key_) {
      const Field<R>& f = fields_[i];
      if (f.omit_empty && f.ops->empty(in)) continue;
      if (!first) out.push_back(',');
      first = false;
      append_quoted(out, f.key);
      out.push_back(':');
      f.ops->print(in, out);
    }
    out.push_back('}');
  }

  // `print_to` of the object with one more member, `key` with the printed value `value`, in its
  // place among the sorted keys, as the tree of `write` gets it with `emplace`: a field of the
  // same key that is written keeps its own value.
  void print_to(std::string& out, const R& in, std::string_view key, std::string_view value) const {
    out.push_back('{');
    bool first = true;
    bool placed = false;
    auto member = [&](std::string_view k) {
      if (!first) out.push_back(',');
      first = false;
      append_quoted(out, k);
      out.push_back(':');
    };
    for (uint8_t i : by_key_) {
      const Field<R>& f = fields_[i];
      const bool omitted = f.omit_empty && f.ops->empty(in);
      if (!placed && key <= std::string_view(f.key)) {
        placed = true;
        if (key != std::string_view(f.key) || omitted) {
          member(key);
          out += value;
        }
      }
      if (omitted) continue;
      member(f.key);
      f.ops->print(in, out);
    }
    if (!placed) {
      member(key);
      out += value;
    }
    out.push_back('}');
  }

  // `Name { a: 1, b: "x" }`, appended.
  void debug(const R& in, std::string& out) const {
    out += name_;
    out += " { ";
    debug_fields(in, out);
    out += " }";
  }
  std::string debug_text(const R& in) const {
    std::string out;
    debug(in, out);
    return out;
  }
  // `a: 1, b: "x"`: the fields alone, for values that name their type otherwise.
  void debug_fields(const R& in, std::string& out) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (i) out += ", ";
      out += fields_[i].key;
      out += ": ";
      fields_[i].ops->debug(in, out);
    }
  }

  util::Status read_text(TextReader& r, R& out) const {
    int c = r.peek();
    if (c == '{') return object_text(r, out);
    if (c == '[') return array_text(r, out);
    return r.invalid_type(expecting_);
  }

  util::Status read_tree(const Value& v, Source s, R& out) const {
    if (const Object* o = v.as_object()) {
      uint64_t seen = 0;
      for (auto& [k, member] : *o) {
        auto pos = key(k);
        if (!pos) continue;
        seen |= uint64_t{1} << *pos;
        if (auto st = fields_[*pos].ops->read_tree(member, s, out); !st) return st;
      }
      return finish_object(seen, out);
    }
    if (const Array* a = v.as_array()) {
      const size_t n = fields_.size();
      for (size_t i = 0; i < n; ++i) {
        if (i >= a->size()) {
          if (fields_[i].presence == Presence::Defaulted) {
            fields_[i].ops->fill(out);
            continue;
          }
          return util::err(invalid_length(i, length_text_));
        }
        if (auto st = fields_[i].ops->read_tree((*a)[i], s, out); !st) return st;
      }
      if (a->size() > n) return util::err(invalid_length(a->size(), detail::surplus_text(s, n)));
      return {};
    }
    return util::err(invalid_type(describe(v), expecting_));
  }

 private:
  // The required field missing first, or fills the absent optional and defaulted fields.
  util::Status finish_object(uint64_t seen, R& out) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (seen & (uint64_t{1} << i)) continue;
      if (fields_[i].presence == Presence::Required) return util::err(missing_field(fields_[i].key));
      fields_[i].ops->fill(out);
    }
    return {};
  }

  util::Status object_text(TextReader& r, R& out) const {
    if (auto s = r.begin_object(); !s) return s;
    uint64_t seen = 0;
    std::string_view k;
    // Our own writers put the keys in sorted order, and other writers often in the table's:
    // the field after the last one in either order is looked for first.
    size_t slot = 0;  // one past the last field met (0: none yet)
    for (;;) {
      std::optional<size_t> pos;
      const size_t sorted_next = after_sorted_[slot];
      const size_t table_next = slot;
      // The guesses are compared with the text where it stands, with the ":" after the key,
      // before any key is read out.
      bool past_colon = true;
      if (sorted_next != kNone && r.next_key_is(keys_[sorted_next])) {
        pos = sorted_next;
      } else if (table_next < keys_.size() && table_next != sorted_next && r.next_key_is(keys_[table_next])) {
        pos = table_next;
      } else {
        past_colon = false;
        auto more = r.next_key(k);
        if (!more) return std::move(more).take_error();
        if (!*more) break;
        pos = key(k);
        if (!pos) {
          if (auto s = r.colon(); !s) return s;
          if (auto s = r.skip_value(); !s) return s;
          continue;
        }
      }
      slot = *pos + 1;
      const uint64_t bit = uint64_t{1} << *pos;
      // The position is the key's end, before the ":".
      if (seen & bit) return r.error_at(r.offset() - (past_colon ? 1 : 0), duplicate_field(keys_[*pos]));
      seen |= bit;
      if (!past_colon) {
        if (auto s = r.colon(); !s) return s;
      }
      if (auto s = fields_[*pos].ops->read_text(r, out); !s) return s;
    }
    if (auto s = finish_object(seen, out); !s) return r.error(s.error());
    return {};
  }

  util::Status array_text(TextReader& r, R& out) const {
    if (auto s = r.begin_array(); !s) return s;
    const size_t n = fields_.size();
    for (size_t i = 0; i < n; ++i) {
      auto more = r.next_element();
      if (!more) return std::move(more).take_error();
      if (!*more) {
        // The array ended: defaulted fields take their defaults up to the first other one.
        for (size_t j = i; j < n; ++j) {
          if (fields_[j].presence != Presence::Defaulted) return r.error(invalid_length(j, length_text_));
          fields_[j].ops->fill(out);
        }
        return {};
      }
      if (auto s = fields_[i].ops->read_text(r, out); !s) return s;
    }
    return r.end_array();
  }

  std::vector<Field<R>> fields_;
  std::string name_;
  std::string expecting_;
  std::string length_text_;
  std::vector<uint8_t> by_key_;  // field positions in the order of their keys
  std::vector<uint8_t> rank_;    // each field's place in by_key_
  // For the reader's guess of the next key: the keys alone, and at 1 + each field's position
  // the field after it in key order (at 0 the first one), kNone after the last.
  static constexpr uint8_t kNone = 0xFF;
  std::vector<std::string_view> keys_;
  std::vector<uint8_t> after_sorted_;
};

// ---- entry points, for any type reader (a Record, an Enum, as::list(...), ...) ----

// One value at the reader's position; the reader is left just after it.
template <class Rd>
util::Result<typename Rd::type> read_text(const Rd& reader, TextReader& r) {
  typename Rd::type out{};
  if (auto s = reader.read_text(r, out); !s) return std::move(s).take_error();
  return out;
}

// A whole text: one value and nothing but whitespace after it ("trailing characters").
template <class Rd>
util::Result<typename Rd::type> read_document(const Rd& reader, std::string_view text) {
  TextReader r(text);
  typename Rd::type out{};
  if (auto s = reader.read_text(r, out); !s) return std::move(s).take_error();
  if (auto s = r.finish(); !s) return std::move(s).take_error();
  return out;
}

// A value tree, consumed.
template <class Rd>
util::Result<typename Rd::type> read_value(const Rd& reader, const Value& v) {
  typename Rd::type out{};
  if (auto s = reader.read_tree(v, Source::Value, out); !s) return std::move(s).take_error();
  return out;
}

// Buffered content (a value tree read with the content flag), consumed.
template <class Rd>
util::Result<typename Rd::type> read_content(const Rd& reader, const Value& v) {
  typename Rd::type out{};
  if (auto s = reader.read_tree(v, Source::Content, out); !s) return std::move(s).take_error();
  return out;
}

}  // namespace json

#pragma once
// The JSON value tree. Objects keep their keys sorted by byte and hold each key once, so
// every object the system writes has its keys in ascending order.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace json {

class Value;
using Array = std::vector<Value>;

// An object: its members in one array sorted by key, each key once. It answers as a std::map
// of its keys would, at one allocation per object rather than one per member, so a tree read
// from a text is built and freed in a few steps. Unlike a map, inserting and erasing move the
// members after the place: references and iterators into an object last only until it
// changes. Inserting keys in ascending order appends.
class Object {
 public:
  using key_type = std::string;
  using mapped_type = Value;
  using value_type = std::pair<std::string, Value>;
  using size_type = size_t;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  Object() = default;
  // As a map would take them: of repeated keys the first stays.
  Object(std::initializer_list<value_type> members);
  // Members in any order; of repeated keys the last stays (as a text's later member does).
  static Object from_members(std::vector<value_type> members);

  // Defined below Value: a member's type is complete only there.
  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;
  const_iterator cbegin() const;
  const_iterator cend() const;
  size_t size() const;
  bool empty() const;
  void clear();
  void reserve(size_t n);

  iterator lower_bound(std::string_view key);
  const_iterator lower_bound(std::string_view key) const;
  iterator find(std::string_view key);
  const_iterator find(std::string_view key) const;
  size_t count(std::string_view key) const;
  bool contains(std::string_view key) const;
  Value& at(std::string_view key);
  const Value& at(std::string_view key) const;
  Value& operator[](std::string_view key);

  // As std::map's: a key already here keeps its value (emplace, try_emplace, insert), or takes
  // the new one (insert_or_assign).
  template <class K, class... Args>
  std::pair<iterator, bool> try_emplace(K&& key, Args&&... args);
  template <class K, class... Args>
  std::pair<iterator, bool> emplace(K&& key, Args&&... args);
  template <class... Args>
  iterator emplace_hint(const_iterator, Args&&... args);
  std::pair<iterator, bool> insert(value_type member);
  template <class V>
  std::pair<iterator, bool> insert_or_assign(std::string_view key, V&& v);

  iterator erase(const_iterator it);
  iterator erase(const_iterator first, const_iterator last);
  size_t erase(std::string_view key);

  bool operator==(const Object& other) const;

 private:
  // Where `key` goes: the end when it sorts after every key (building in order), else the
  // first member not below it.
  iterator place(std::string_view key);

  std::vector<value_type> m_;
};

enum class Type { Null, Bool, U64, I64, F64, String, Array, Object };

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  // Integers: non-negative values are unsigned, negative values signed (as the reader makes them).
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  Value(T n) {
    if constexpr (std::is_signed_v<T>) {
      if (n < 0) {
        v_ = static_cast<int64_t>(n);
        return;
      }
    }
    v_ = static_cast<uint64_t>(n);
  }
  Value(double d) : v_(d) {}
  Value(float f) : v_(static_cast<double>(f)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  // A signed integer even when it is not negative (the tree of a text never holds one).
  static Value i64(int64_t n) {
    Value v;
    v.v_ = n;
    return v;
  }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Bool; }
  bool is_number() const { return type() == Type::U64 || type() == Type::I64 || type() == Type::F64; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  const bool* as_bool() const { return std::get_if<bool>(&v_); }
  const uint64_t* as_u64() const { return std::get_if<uint64_t>(&v_); }
  const int64_t* as_i64() const { return std::get_if<int64_t>(&v_); }
  const double* as_f64() const { return std::get_if<double>(&v_); }
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  std::string* as_string() { return std::get_if<std::string>(&v_); }
  const Array* as_array() const { return std::get_if<Array>(&v_); }
  Array* as_array() { return std::get_if<Array>(&v_); }
  const Object* as_object() const { return std::get_if<Object>(&v_); }
  Object* as_object() { return std::get_if<Object>(&v_); }

  // Object member access; a null value becomes an empty object first.
  Value& operator[](std::string_view key) {
    if (is_null()) v_ = Object{};
    return std::get<Object>(v_)[key];
  }
  // The member `key` of an object, or nullptr.
  const Value* find(std::string_view key) const {
    const Object* o = as_object();
    if (!o) return nullptr;
    auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
  }
  // Appends to an array; a null value becomes an empty array first.
  void push_back(Value v) {
    if (is_null()) v_ = Array{};
    std::get<Array>(v_).push_back(std::move(v));
  }

  // Deep equality: 1 and 1.0 differ (unsigned vs float), as do 1 and the signed 1.
  bool operator==(const Value& other) const { return v_ == other.v_; }

  using Storage = std::variant<std::nullptr_t, bool, uint64_t, int64_t, double, std::string, Array, Object>;
  const Storage& storage() const { return v_; }

 private:
  friend class TextReader;  // builds values in place
  Storage v_;
};

inline Object::iterator Object::begin() { return m_.begin(); }
inline Object::iterator Object::end() { return m_.end(); }
inline Object::const_iterator Object::begin() const { return m_.begin(); }
inline Object::const_iterator Object::end() const { return m_.end(); }
inline Object::const_iterator Object::cbegin() const { return m_.begin(); }
inline Object::const_iterator Object::cend() const { return m_.end(); }
inline size_t Object::size() const { return m_.size(); }
inline bool Object::empty() const { return m_.empty(); }
inline void Object::clear() { m_.clear(); }
inline void Object::reserve(size_t n) { m_.reserve(n); }
inline Object::iterator Object::erase(const_iterator it) { return m_.erase(it); }
inline Object::iterator Object::erase(const_iterator first, const_iterator last) { return m_.erase(first, last); }
template <class K, class... Args>
std::pair<Object::iterator, bool> Object::emplace(K&& key, Args&&... args) {
  return try_emplace(std::forward<K>(key), std::forward<Args>(args)...);
}
template <class... Args>
Object::iterator Object::emplace_hint(const_iterator, Args&&... args) {
  return emplace(std::forward<Args>(args)...).first;
}

inline Object::Object(std::initializer_list<value_type> members) {
  m_.reserve(members.size());
  for (const value_type& m : members) emplace(m.first, m.second);
}

inline Object Object::from_members(std::vector<value_type> members) {
  Object o;
  o.m_ = std::move(members);
  auto below = [](const value_type& a, const value_type& b) { return a.first < b.first; };
  if (std::adjacent_find(o.m_.begin(), o.m_.end(), [](const value_type& a, const value_type& b) {
        return !(a.first < b.first);
      }) == o.m_.end())
    return o;
  std::stable_sort(o.m_.begin(), o.m_.end(), below);
  // Of each run of one key, the last is the one kept.
  auto out = o.m_.begin();
  for (auto it = o.m_.begin(); it != o.m_.end(); ++it) {
    auto next = it + 1;
    if (next != o.m_.end() && next->first == it->first) continue;
    if (out != it) *out = std::move(*it);
    ++out;
  }
  o.m_.erase(out, o.m_.end());
  return o;
}

inline bool Object::operator==(const Object& other) const { return m_ == other.m_; }

inline Object::iterator Object::lower_bound(std::string_view key) {
  return std::lower_bound(m_.begin(), m_.end(), key,
                          [](const value_type& m, std::string_view k) { return std::string_view(m.first) < k; });
}
inline Object::const_iterator Object::lower_bound(std::string_view key) const {
  return std::lower_bound(m_.begin(), m_.end(), key,
                          [](const value_type& m, std::string_view k) { return std::string_view(m.first) < k; });
}
inline Object::iterator Object::find(std::string_view key) {
  auto it = lower_bound(key);
  return it != m_.end() && it->first == key ? it : m_.end();
}
inline Object::const_iterator Object::find(std::string_view key) const {
  auto it = lower_bound(key);
  return it != m_.end() && it->first == key ? it : m_.end();
}
inline size_t Object::count(std::string_view key) const { return find(key) == end() ? 0 : 1; }
inline bool Object::contains(std::string_view key) const { return find(key) != end(); }
inline Value& Object::at(std::string_view key) {
  auto it = find(key);
  if (it == end()) throw std::out_of_range("json::Object::at");
  return it->second;
}
inline const Value& Object::at(std::string_view key) const {
  auto it = find(key);
  if (it == end()) throw std::out_of_range("json::Object::at");
  return it->second;
}
inline Object::iterator Object::place(std::string_view key) {
  if (m_.empty() || std::string_view(m_.back().first) < key) return m_.end();
  return lower_bound(key);
}
inline Value& Object::operator[](std::string_view key) { return try_emplace(key).first->second; }

template <class K, class... Args>
std::pair<Object::iterator, bool> Object::try_emplace(K&& key, Args&&... args) {
  iterator it;
  {
    const std::string_view k(key);
    it = place(k);
    if (it != m_.end() && it->first == k) return {it, false};
  }
  // The new member is made before it is put in, so arguments that refer into this object
  // are read before the members move.
  value_type member(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                    std::forward_as_tuple(std::forward<Args>(args)...));
  return {m_.insert(it, std::move(member)), true};
}
inline std::pair<Object::iterator, bool> Object::insert(value_type member) {
  auto it = place(member.first);
  if (it != m_.end() && it->first == member.first) return {it, false};
  return {m_.insert(it, std::move(member)), true};
}
template <class V>
std::pair<Object::iterator, bool> Object::insert_or_assign(std::string_view key, V&& v) {
  auto it = place(key);
  if (it != m_.end() && it->first == key) {
    it->second = std::forward<V>(v);
    return {it, false};
  }
  value_type member(std::string(key), Value(std::forward<V>(v)));
  return {m_.insert(it, std::move(member)), true};
}
inline size_t Object::erase(std::string_view key) {
  auto it = find(key);
  if (it == m_.end()) return 0;
  m_.erase(it);
  return 1;
}

}  // namespace json

#pragma once
// The JSON value tree. Objects keep their keys sorted by byte and hold each key once, so
// every object the system writes has its keys in ascending order.
//
// Every value, text, list and object is 16 bytes. A text of up to 13 bytes is kept inline;
// longer texts, lists and objects keep their contents in one block each. A tree read from a
// text (json::parse) keeps all its blocks in one arena owned by its root, so it is built
// without a call to malloc per value and freed in a few steps. Such a tree still reads and
// edits as any other:
//   - a list or object of it that is changed (or reached through a non-const call) first
//     moves its own contents to a block of its own, and the tree then frees with a walk;
//   - a value moved out of it, or copied, is copied whole, so it never outlives its arena;
//   - the root moves (and takes the arena with it) as any value does.
#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace json {

enum class Type : uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

class Value;
class String;
class Array;
class Object;
class TextReader;

namespace detail {

// The blocks of one tree read from a text, freed together. They stand in chunks of moderate
// size, and a freed tree's whole chunks are kept (a few megabytes at most) for the trees read
// next: a tree read after another one takes the memory that one freed, pages the system has
// already given, rather than large blocks mapped afresh and faulted in for every text.
struct Arena {
  // Chunks grow to this size at most: well below the size from which the heap maps a block
  // afresh and gives it back to the system on free (128 KiB, unless a program sets it
  // otherwise), so a tree's chunks are the heap's to take again for the next tree.
  static constexpr size_t kChunkLimit = size_t{64} << 10;
  // `first`: a hint for the size of the first chunk, from the text's length.
  explicit Arena(size_t first) : next(std::clamp(first, size_t{256}, kChunkLimit)) {}
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // `n` bytes aligned for a list's or object's block.
  void* alloc(size_t n) {
    cur = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(cur) + 7) & ~uintptr_t{7});
    return alloc_bytes(n);
  }
  // `n` bytes of a text, aligned to nothing.
  void* alloc_bytes(size_t n) {
    if (static_cast<size_t>(end - cur) < n) return grow(n);
    void* p = cur;
    cur += n;
    return p;
  }
  void* grow(size_t n);

  struct Chunk {
    Chunk* next;
    bool whole;  // of kChunkLimit bytes, and so fit for any later tree
  };
  Chunk* chunks = nullptr;
  char* cur = nullptr;
  char* end = nullptr;
  size_t next;
  // Some list or object of the tree left the arena for a block of its own: freeing the tree
  // walks it for such blocks.
  bool mixed = false;
};

// The head of a list's or object's block; the elements follow it.
struct Block {
  Arena* arena;       // the arena of the tree this block belongs to, or null
  uint32_t cap;       // elements the block has room for
  uint32_t in_arena;  // whether the block itself is the arena's memory
};
static_assert(sizeof(Block) == 16);

// A block for `room` elements of `size` bytes: in `arena`, or of its own when that is null.
Block* make_block(size_t room, size_t size, Arena* arena);

// The 16 bytes of every value: byte 15 is the type, byte 14 flags (and the length of an
// inline text), bytes 0-13 the rest.
class Node {
 public:
  Type type() const { return static_cast<Type>(b_[15]); }

 protected:
  static constexpr unsigned char kLong = 1;   // a text whose bytes are elsewhere
  static constexpr unsigned char kArena = 2;  // ...in the arena of the tree it belongs to
  static constexpr unsigned char kOwner = 4;  // a list or object that owns its tree's arena
  static constexpr size_t kInline = 13;       // the longest text kept in the 16 bytes

  Node() noexcept { set_null(); }
  explicit Node(Type t) noexcept {
    set_null();
    b_[15] = static_cast<unsigned char>(t);
  }
  Node(const Node& o) { copy_from(o); }
  Node(Node&& o) noexcept { take(o); }
  ~Node() {
    if (owns_memory()) destroy();
  }
  Node& operator=(const Node& o) {
    if (this != &o) {
      Node copy(o);
      destroy();
      std::memcpy(b_, copy.b_, 16);
      copy.set_null();
    }
    return *this;
  }
  Node& operator=(Node&& o) noexcept {
    if (this != &o) {
      Node moved(std::move(o));
      destroy();
      std::memcpy(b_, moved.b_, 16);
      moved.set_null();
    }
    return *this;
  }

  void set_null() noexcept { std::memset(b_, 0, 16); }
  // Texts, lists and objects: whatever else is only its 16 bytes.
  bool owns_memory() const { return b_[15] >= static_cast<unsigned char>(Type::String); }
  void set_type(Type t) noexcept { b_[15] = static_cast<unsigned char>(t); }
  unsigned char flags() const { return b_[14] & 7; }
  template <class T>
  T load(size_t at) const {
    T t;
    std::memcpy(&t, b_ + at, sizeof t);
    return t;
  }
  template <class T>
  void store(size_t at, T t) {
    std::memcpy(b_ + at, &t, sizeof t);
  }

  // A text's bytes and length.
  const char* text_data() const {
    return (b_[14] & kLong) ? load<const char*>(0) : reinterpret_cast<const char*>(b_);
  }
  size_t text_size() const { return (b_[14] & kLong) ? load<uint32_t>(8) : static_cast<size_t>(b_[14] >> 3); }
  // Makes this node (null or just destroyed) the text `s`: inline, in `arena`, or in a block
  // of its own.
  void make_text(std::string_view s, Arena* arena) {
    const size_t n = s.size();
    if (n > kInline) return make_long_text(s, arena);
    std::memcpy(b_, s.data(), n);
    b_[n] = 0;
    b_[14] = static_cast<unsigned char>(n << 3);
  }
  void make_long_text(std::string_view s, Arena* arena);

  // A list's or object's block (null while empty) and element count.
  Block* block() const { return load<Block*>(0); }
  uint32_t count() const { return load<uint32_t>(8); }
  void set_block(Block* b) { store(0, b); }
  void set_count(uint32_t n) { store(8, n); }

  // Whether this node's contents belong to another's arena: moving it copies them.
  bool tied() const {
    switch (type()) {
      case Type::String: return (b_[14] & kArena) != 0;
      case Type::Array:
      case Type::Object: {
        const Block* b = block();
        return b && b->arena && !(b_[14] & kOwner);
      }
      default: return false;
    }
  }
  // The block of a list or object made its own (not the arena's) with room for `room`
  // elements of `size` bytes; the elements move as bytes.
  void own_block(size_t room, size_t size);
  // A list's or object's elements as `T`: read where they stand, or for changing, in a block
  // made its own first.
  template <class T>
  const T* elements() const {
    const Block* b = block();
    return b ? reinterpret_cast<const T*>(b + 1) : nullptr;
  }
  template <class T>
  T* own_elements() {
    own_block(0, sizeof(T));
    return const_cast<T*>(elements<T>());
  }
  // Puts `item` in at `i`, moving the elements from there on up one.
  template <class T>
  T* put_at(size_t i, T&& item);
  // Destroys the elements [i, j) and moves those after them down.
  template <class T>
  T* erase_range(size_t i, size_t j);

  void destroy() noexcept;
  void copy_from(const Node& o);
  // Moves `o` here (this holding nothing): its bytes, unless they are tied to an arena, in
  // which case they are copied. `o` is left empty of its type.
  void take(Node& o) noexcept {
    if (!o.owns_memory()) {
      std::memcpy(b_, o.b_, 16);
      return;
    }
    take_owned(o);
  }
  void take_owned(Node& o) noexcept;

  friend class json::Value;
  friend class json::String;
  friend class json::Array;
  friend class json::Object;
  friend class json::TextReader;

  alignas(8) unsigned char b_[16];
};

}  // namespace detail

// A text: UTF-8 bytes, read as a std::string_view and turned into a std::string on demand.
class String : public detail::Node {
 public:
  using size_type = size_t;
  using const_iterator = const char*;
  using iterator = const char*;
  static constexpr size_t npos = std::string_view::npos;

  String() noexcept : Node(Type::String) {}
  String(const char* s) : String(std::string_view(s)) {}
  String(std::string_view s) : Node(Type::String) { make_text(s, nullptr); }
  String(const std::string& s) : String(std::string_view(s)) {}
  String(const String&) = default;
  String(String&&) noexcept = default;
  String& operator=(const String&) = default;
  String& operator=(String&&) noexcept = default;
  String& operator=(std::string_view s) {
    String t(s);
    return *this = std::move(t);
  }
  String& operator=(const char* s) { return *this = std::string_view(s); }
  String& operator=(const std::string& s) { return *this = std::string_view(s); }

  const char* data() const { return text_data(); }
  const char* c_str() const { return text_data(); }
  size_t size() const { return text_size(); }
  size_t length() const { return text_size(); }
  bool empty() const { return text_size() == 0; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  char operator[](size_t i) const { return data()[i]; }
  char front() const { return data()[0]; }
  char back() const { return data()[size() - 1]; }

  std::string_view view() const { return {data(), size()}; }
  std::string str() const { return std::string(data(), size()); }
  operator std::string_view() const { return view(); }
  operator std::string() const { return str(); }

  size_t find(std::string_view s, size_t pos = 0) const { return view().find(s, pos); }
  size_t find(char c, size_t pos = 0) const { return view().find(c, pos); }
  size_t rfind(char c, size_t pos = npos) const { return view().rfind(c, pos); }
  bool starts_with(std::string_view s) const { return view().starts_with(s); }
  bool ends_with(std::string_view s) const { return view().ends_with(s); }
  std::string substr(size_t pos, size_t n = npos) const { return std::string(view().substr(pos, n)); }
  int compare(std::string_view s) const { return view().compare(s); }

  friend bool operator==(const String& a, const String& b) { return a.view() == b.view(); }
  friend bool operator==(const String& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const String& a, const char* b) { return a.view() == b; }
  friend bool operator==(const String& a, const std::string& b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const String& a, const String& b) { return a.view() <=> b.view(); }
  friend std::strong_ordering operator<=>(const String& a, std::string_view b) { return a.view() <=> b; }
  friend std::strong_ordering operator<=>(const String& a, const char* b) { return a.view() <=> std::string_view(b); }
  friend std::strong_ordering operator<=>(const String& a, const std::string& b) {
    return a.view() <=> std::string_view(b);
  }
  friend std::string operator+(const std::string& a, const String& b) { return a + std::string(b.view()); }
  friend std::string operator+(const char* a, const String& b) { return a + std::string(b.view()); }
  friend std::string operator+(const String& a, std::string_view b) { return a.str() + std::string(b); }
  friend std::string operator+(const String& a, const char* b) { return a.str() + b; }
  friend std::ostream& operator<<(std::ostream& os, const String& s);
};

using Member = std::pair<String, Value>;

// A list of values, as a std::vector<Value> would hold them.
class Array : public detail::Node {
 public:
  using value_type = Value;
  using size_type = size_t;
  using iterator = Value*;
  using const_iterator = const Value*;
  using reference = Value&;
  using const_reference = const Value&;

  Array() noexcept : Node(Type::Array) {}
  Array(std::initializer_list<Value> values);
  template <class It, class = typename std::iterator_traits<It>::iterator_category>
  Array(It first, It last) : Node(Type::Array) {
    for (; first != last; ++first) emplace_back(*first);
  }
  Array(const Array&) = default;
  Array(Array&&) noexcept = default;
  Array& operator=(const Array&) = default;
  Array& operator=(Array&&) noexcept = default;

  size_t size() const { return count(); }
  bool empty() const { return count() == 0; }
  size_t capacity() const { return block() ? block()->cap : 0; }
  const Value* data() const;
  Value* data();

  const_iterator begin() const { return data(); }
  const_iterator end() const;
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  iterator begin() { return data(); }
  iterator end();

  const Value& operator[](size_t i) const;
  Value& operator[](size_t i);
  const Value& at(size_t i) const;
  Value& at(size_t i);
  const Value& front() const;
  Value& front();
  const Value& back() const;
  Value& back();

  void reserve(size_t n);
  void clear();
  void push_back(const Value& v);
  void push_back(Value&& v);
  template <class... Args>
  Value& emplace_back(Args&&... args);
  void pop_back();
  iterator insert(const_iterator pos, Value v);
  iterator erase(const_iterator pos);
  iterator erase(const_iterator first, const_iterator last);
  void resize(size_t n);

  bool operator==(const Array& other) const;
};

// An object: its members in one block sorted by key, each key once. It answers as a
// std::map of its keys would. Unlike a map, inserting and erasing move the members after the
// place: references and iterators into an object last only until it changes. Inserting keys
// in ascending order appends.
class Object : public detail::Node {
 public:
  using key_type = String;
  using mapped_type = Value;
  using value_type = Member;
  using size_type = size_t;
  using iterator = Member*;
  using const_iterator = const Member*;

  Object() noexcept : Node(Type::Object) {}
  // As a map would take them: of repeated keys the first stays.
  Object(std::initializer_list<value_type> members);
  Object(const Object&) = default;
  Object(Object&&) noexcept = default;
  Object& operator=(const Object&) = default;
  Object& operator=(Object&&) noexcept = default;

  const Member* data() const;
  Member* data();
  iterator begin() { return data(); }
  iterator end();
  const_iterator begin() const { return data(); }
  const_iterator end() const;
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  size_t size() const { return Node::count(); }
  bool empty() const { return Node::count() == 0; }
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
  std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
    return try_emplace(std::forward<K>(key), std::forward<Args>(args)...);
  }
  template <class... Args>
  iterator emplace_hint(const_iterator, Args&&... args) {
    return emplace(std::forward<Args>(args)...).first;
  }
  std::pair<iterator, bool> insert(value_type member);
  template <class V>
  std::pair<iterator, bool> insert_or_assign(std::string_view key, V&& v);

  iterator erase(const_iterator it);
  iterator erase(const_iterator first, const_iterator last);
  size_t erase(std::string_view key);

  bool operator==(const Object& other) const;

 private:
  friend class TextReader;
  // Where `key` goes: the end when it sorts after every key (building in order), else the
  // first member not below it.
  size_t place(std::string_view key) const;
  // Puts `m` in at `i`, moving the members from there on up one.
  iterator put(size_t i, Member&& m);
};

class Value : public detail::Node {
 public:
  Value() noexcept = default;
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept {
    set_type(Type::Bool);
    b_[0] = b ? 1 : 0;
  }
  // Integers: non-negative values are unsigned, negative values signed (as the reader makes them).
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  Value(T n) noexcept {
    if constexpr (std::is_signed_v<T>) {
      if (n < 0) {
        set_type(Type::I64);
        store(0, static_cast<int64_t>(n));
        return;
      }
    }
    set_type(Type::U64);
    store(0, static_cast<uint64_t>(n));
  }
  Value(double d) noexcept {
    set_type(Type::F64);
    store(0, d);
  }
  Value(float f) noexcept : Value(static_cast<double>(f)) {}
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(std::string_view s) {
    set_type(Type::String);
    make_text(s, nullptr);
  }
  Value(const std::string& s) : Value(std::string_view(s)) {}
  Value(const String& s) : Node(s) {}
  Value(String&& s) noexcept : Node(std::move(s)) {}
  Value(const Array& a) : Node(a) {}
  Value(Array&& a) noexcept : Node(std::move(a)) {}
  Value(const Object& o) : Node(o) {}
  Value(Object&& o) noexcept : Node(std::move(o)) {}
  Value(const Value&) = default;
  Value(Value&&) noexcept = default;
  Value& operator=(const Value&) = default;
  Value& operator=(Value&&) noexcept = default;

  // A signed integer even when it is not negative (the tree of a text never holds one).
  static Value i64(int64_t n) {
    Value v;
    v.set_type(Type::I64);
    v.store(0, n);
    return v;
  }

  Type type() const { return Node::type(); }
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Bool; }
  bool is_number() const { return type() == Type::U64 || type() == Type::I64 || type() == Type::F64; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  const bool* as_bool() const { return is_bool() ? reinterpret_cast<const bool*>(b_) : nullptr; }
  const uint64_t* as_u64() const { return type() == Type::U64 ? reinterpret_cast<const uint64_t*>(b_) : nullptr; }
  const int64_t* as_i64() const { return type() == Type::I64 ? reinterpret_cast<const int64_t*>(b_) : nullptr; }
  const double* as_f64() const { return type() == Type::F64 ? reinterpret_cast<const double*>(b_) : nullptr; }
  // The value seen as a text, list or object, when it is one (the same 16 bytes).
  const String* as_string() const { return is_string() ? static_cast<const String*>(as_node()) : nullptr; }
  String* as_string() { return is_string() ? static_cast<String*>(as_node()) : nullptr; }
  const Array* as_array() const { return is_array() ? static_cast<const Array*>(as_node()) : nullptr; }
  Array* as_array() { return is_array() ? static_cast<Array*>(as_node()) : nullptr; }
  const Object* as_object() const { return is_object() ? static_cast<const Object*>(as_node()) : nullptr; }
  Object* as_object() { return is_object() ? static_cast<Object*>(as_node()) : nullptr; }

  // Object member access; a null value becomes an empty object first.
  Value& operator[](std::string_view key);
  // The member `key` of an object, or nullptr.
  const Value* find(std::string_view key) const {
    const Object* o = as_object();
    if (!o) return nullptr;
    auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
  }
  // Appends to an array; a null value becomes an empty array first.
  void push_back(Value v) {
    if (is_null()) set_type(Type::Array);
    as_array()->push_back(std::move(v));
  }

  // Deep equality: 1 and 1.0 differ (unsigned vs float), as do 1 and the signed 1.
  bool operator==(const Value& other) const;

 private:
  friend class TextReader;  // builds values in place
  const Node* as_node() const { return this; }
  Node* as_node() { return this; }
};

static_assert(sizeof(Value) == 16 && sizeof(String) == 16 && sizeof(Array) == 16 && sizeof(Object) == 16);
static_assert(sizeof(Member) == 32);

// ---- Array ----

inline const Value* Array::data() const { return elements<Value>(); }
inline Value* Array::data() { return own_elements<Value>(); }
inline Array::const_iterator Array::end() const { return data() + size(); }
inline Array::iterator Array::end() { return data() + size(); }
inline const Value& Array::operator[](size_t i) const { return data()[i]; }
inline Value& Array::operator[](size_t i) { return data()[i]; }
inline const Value& Array::front() const { return data()[0]; }
inline Value& Array::front() { return data()[0]; }
inline const Value& Array::back() const { return data()[size() - 1]; }
inline Value& Array::back() { return data()[size() - 1]; }
inline const Value& Array::at(size_t i) const {
  if (i >= size()) throw std::out_of_range("json::Array::at");
  return data()[i];
}
inline Value& Array::at(size_t i) {
  if (i >= size()) throw std::out_of_range("json::Array::at");
  return data()[i];
}
inline void Array::push_back(const Value& v) { emplace_back(v); }
inline void Array::push_back(Value&& v) { emplace_back(std::move(v)); }
template <class... Args>
Value& Array::emplace_back(Args&&... args) {
  // Made before the block may move, so arguments that refer into this list are read first.
  Value v(std::forward<Args>(args)...);
  const uint32_t n = count();
  own_block(size_t{n} + 1, sizeof(Value));
  Value* slot = reinterpret_cast<Value*>(block() + 1) + n;
  new (slot) Value(std::move(v));
  set_count(n + 1);
  return *slot;
}

// ---- Object ----

inline const Member* Object::data() const { return elements<Member>(); }
inline Member* Object::data() { return own_elements<Member>(); }
inline Object::iterator Object::end() { return data() + size(); }
inline Object::const_iterator Object::end() const { return data() + size(); }
inline size_t Object::count(std::string_view key) const { return find(key) == end() ? 0 : 1; }
inline bool Object::contains(std::string_view key) const { return find(key) != end(); }
inline Object::iterator Object::lower_bound(std::string_view key) {
  Member* d = data();
  return std::lower_bound(d, d + size(), key, [](const Member& m, std::string_view k) { return m.first.view() < k; });
}
inline Object::const_iterator Object::lower_bound(std::string_view key) const {
  const Member* d = data();
  return std::lower_bound(d, d + size(), key, [](const Member& m, std::string_view k) { return m.first.view() < k; });
}
inline Object::iterator Object::find(std::string_view key) {
  auto it = lower_bound(key);
  return it != end() && it->first.view() == key ? it : end();
}
inline Object::const_iterator Object::find(std::string_view key) const {
  auto it = lower_bound(key);
  return it != end() && it->first.view() == key ? it : end();
}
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
inline Value& Object::operator[](std::string_view key) { return try_emplace(key).first->second; }

template <class K, class... Args>
std::pair<Object::iterator, bool> Object::try_emplace(K&& key, Args&&... args) {
  size_t i;
  {
    const std::string_view k(key);
    i = place(k);
    if (i < size() && data()[i].first.view() == k) return {data() + i, false};
  }
  // The new member is made before it is put in, so arguments that refer into this object
  // are read before the members move.
  Member member(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                std::forward_as_tuple(std::forward<Args>(args)...));
  return {put(i, std::move(member)), true};
}
inline std::pair<Object::iterator, bool> Object::insert(value_type member) {
  const size_t i = place(member.first.view());
  if (i < size() && data()[i].first == member.first) return {data() + i, false};
  return {put(i, std::move(member)), true};
}
template <class V>
std::pair<Object::iterator, bool> Object::insert_or_assign(std::string_view key, V&& v) {
  const size_t i = place(key);
  if (i < size() && data()[i].first.view() == key) {
    data()[i].second = std::forward<V>(v);
    return {data() + i, false};
  }
  Member member(String(key), Value(std::forward<V>(v)));
  return {put(i, std::move(member)), true};
}

// ---- Value ----

inline Value& Value::operator[](std::string_view key) {
  if (is_null()) set_type(Type::Object);
  return (*as_object())[key];
}

}  // namespace json

template <>
struct std::hash<json::String> {
  size_t operator()(const json::String& s) const noexcept { return std::hash<std::string_view>()(s.view()); }
};

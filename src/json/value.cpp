#include "json/value.h"

#include <sanitizer/asan_interface.h>  // poisons kept chunks in the sanitized build only

#include <cstdlib>
#include <mutex>
#include <new>
#include <ostream>
#include <vector>

namespace json {
namespace detail {

namespace {

void* allocate(size_t n) {
  void* p = std::malloc(n);
  if (!p) throw std::bad_alloc();
  return p;
}

Block* heap_block(size_t room, size_t size, Arena* arena) {
  if (room > UINT32_MAX) throw std::length_error("json: a list or object too long");
  auto* b = static_cast<Block*>(allocate(sizeof(Block) + room * size));
  b->arena = arena;
  b->cap = static_cast<uint32_t>(room);
  b->in_arena = 0;
  return b;
}

}  // namespace

Block* make_block(size_t room, size_t size, Arena* arena) {
  if (!arena) return heap_block(room, size, nullptr);
  if (room > UINT32_MAX) throw std::length_error("json: a list or object too long");
  auto* b = static_cast<Block*>(arena->alloc(sizeof(Block) + room * size));
  b->arena = arena;
  b->cap = static_cast<uint32_t>(room);
  b->in_arena = 1;
  return b;
}

namespace {

// A kept chunk's memory past its link is no tree's: the sanitized build reports any reach
// into it as it would memory freed.
void hide(Arena::Chunk* c) { ASAN_POISON_MEMORY_REGION(c + 1, Arena::kChunkLimit - sizeof(Arena::Chunk)); }
void show(Arena::Chunk* c) { ASAN_UNPOISON_MEMORY_REGION(c + 1, Arena::kChunkLimit - sizeof(Arena::Chunk)); }

// Whole chunks freed by trees, kept for the trees read next. A program reads a large text now
// and then, between other work (a sync client every second, a server between answers), and in
// between the heap hands the pages of free memory back to the system (its trim threshold, or
// malloc_trim); kept here, a tree's chunks are pages already given when the next tree is read.
// At most kMost of them stay (8 MiB), whatever the largest tree was.
struct Kept {
  static constexpr size_t kMost = 128;
  std::mutex lock;
  Arena::Chunk* chunks = nullptr;
  size_t count = 0;
};

Kept& kept() {
  static Kept* k = new Kept;  // never destroyed: trees may be freed as the program ends
  return *k;
}

}  // namespace

Arena::~Arena() {
  Kept& k = kept();
  std::unique_lock hold(k.lock, std::defer_lock);
  while (chunks) {
    Chunk* next_chunk = chunks->next;
    if (chunks->whole) {
      if (!hold.owns_lock()) hold.lock();
      if (k.count < Kept::kMost) {
        hide(chunks);
        chunks->next = k.chunks;
        k.chunks = chunks;
        ++k.count;
        chunks = next_chunk;
        continue;
      }
    }
    std::free(chunks);
    chunks = next_chunk;
  }
}

void* Arena::grow(size_t n) {
  constexpr size_t head = sizeof(Chunk);  // keeps the chunk's memory 16-aligned after its link
  static_assert(head == 16);
  // A block larger than a quarter of a chunk (a long list) takes a chunk of its own, and the
  // current chunk stays in use.
  if (n > kChunkLimit / 4) {
    auto* c = static_cast<Chunk*>(allocate(head + n));
    c->whole = false;
    if (chunks) {
      c->next = chunks->next;
      chunks->next = c;
    } else {
      c->next = nullptr;
      chunks = c;
    }
    return reinterpret_cast<char*>(c) + head;
  }
  // A multiple of 8, so that aligning a block never passes the chunk's end.
  const size_t want = (std::max(n + head, next) - head + 7) & ~size_t{7};
  next = std::min(next * 2, kChunkLimit);
  Chunk* c = nullptr;
  if (want + head == kChunkLimit) {
    Kept& k = kept();
    std::lock_guard hold(k.lock);
    if (k.chunks) {
      c = k.chunks;
      k.chunks = c->next;
      --k.count;
      show(c);
    }
  }
  if (!c) {
    c = static_cast<Chunk*>(allocate(head + want));
    c->whole = want + head == kChunkLimit;
  }
  c->next = chunks;
  chunks = c;
  cur = reinterpret_cast<char*>(c) + head;
  end = cur + want;
  void* p = cur;
  cur += n;
  return p;
}

void Node::make_long_text(std::string_view s, Arena* arena) {
  const size_t n = s.size();
  if (n >= UINT32_MAX) throw std::length_error("json: a text too long");
  char* p = static_cast<char*>(arena ? arena->alloc_bytes(n + 1) : allocate(n + 1));
  std::memcpy(p, s.data(), n);
  p[n] = 0;
  store(0, static_cast<const char*>(p));
  store(8, static_cast<uint32_t>(n));
  b_[14] = arena ? (kLong | kArena) : kLong;
}

void Node::own_block(size_t room, size_t size) {
  Block* b = block();
  if (b && !b->in_arena && room <= b->cap) return;
  if (!b && room == 0) return;
  const uint32_t n = count();
  size_t cap = b ? b->cap : 0;
  if (room > cap) cap = std::max({room, cap * 2, size_t{4}});
  Block* fresh = heap_block(cap, size, b ? b->arena : nullptr);
  if (b) {
    // The elements move as bytes: each is 16 bytes that any place holds as well.
    std::memcpy(static_cast<void*>(fresh + 1), static_cast<const void*>(b + 1), size_t{n} * size);
    if (b->in_arena)
      b->arena->mixed = true;
    else
      std::free(b);
  }
  set_block(fresh);
}

void Node::destroy() noexcept {
  switch (type()) {
    case Type::String:
      if ((b_[14] & (kLong | kArena)) == kLong) std::free(const_cast<char*>(load<const char*>(0)));
      break;
    case Type::Array:
    case Type::Object: {
      Block* b = block();
      if (!b) break;
      Arena* arena = b->arena;
      // An arena's block holds only the arena's memory unless some part of the tree left it.
      if (!b->in_arena || arena->mixed) {
        const uint32_t n = count();
        if (type() == Type::Array) {
          Value* v = reinterpret_cast<Value*>(b + 1);
          for (uint32_t i = 0; i < n; ++i) v[i].~Value();
        } else {
          Member* m = reinterpret_cast<Member*>(b + 1);
          for (uint32_t i = 0; i < n; ++i) m[i].~Member();
        }
      }
      if (!b->in_arena) std::free(b);
      if (b_[14] & kOwner) delete arena;
      break;
    }
    default: break;
  }
}

void Node::copy_from(const Node& o) {
  set_null();
  set_type(o.type());
  switch (o.type()) {
    case Type::String: make_text(std::string_view(o.text_data(), o.text_size()), nullptr); return;
    case Type::Array:
    case Type::Object: {
      const Block* from = o.block();
      const uint32_t n = o.count();
      if (!from || n == 0) return;
      const bool array = o.type() == Type::Array;
      Block* b = heap_block(n, array ? sizeof(Value) : sizeof(Member), nullptr);
      // Counted as they are made, so a copy that fails half way frees what it made.
      set_block(b);
      for (uint32_t i = 0; i < n; ++i) {
        if (array)
          new (reinterpret_cast<Value*>(b + 1) + i) Value(reinterpret_cast<const Value*>(from + 1)[i]);
        else
          new (reinterpret_cast<Member*>(b + 1) + i) Member(reinterpret_cast<const Member*>(from + 1)[i]);
        set_count(i + 1);
      }
      return;
    }
    default: std::memcpy(b_, o.b_, 16); return;
  }
}

void Node::take_owned(Node& o) noexcept {
  if (o.tied()) {
    copy_from(o);
    return;
  }
  std::memcpy(b_, o.b_, 16);
  const Type t = o.type();
  o.set_null();
  o.set_type(t);
}

template <class T>
T* Node::put_at(size_t i, T&& item) {
  const uint32_t n = count();
  own_block(size_t{n} + 1, sizeof(T));
  T* d = own_elements<T>();
  std::memmove(static_cast<void*>(d + i + 1), static_cast<const void*>(d + i), (n - i) * sizeof(T));
  new (d + i) T(std::move(item));
  set_count(n + 1);
  return d + i;
}

template <class T>
T* Node::erase_range(size_t i, size_t j) {
  T* d = own_elements<T>();
  if (i == j) return d + i;
  const uint32_t n = count();
  for (size_t k = i; k < j; ++k) d[k].~T();
  std::memmove(static_cast<void*>(d + i), static_cast<const void*>(d + j), (n - j) * sizeof(T));
  set_count(static_cast<uint32_t>(n - (j - i)));
  return d + i;
}

template Value* Node::put_at(size_t, Value&&);
template Member* Node::put_at(size_t, Member&&);
template Value* Node::erase_range<Value>(size_t, size_t);
template Member* Node::erase_range<Member>(size_t, size_t);

}  // namespace detail

std::ostream& operator<<(std::ostream& os, const String& s) { return os << s.view(); }

// ---- Array ----

Array::Array(std::initializer_list<Value> values) : Node(Type::Array) {
  reserve(values.size());
  for (const Value& v : values) emplace_back(v);
}

void Array::reserve(size_t n) {
  if (n > capacity()) own_block(n, sizeof(Value));
}

void Array::clear() { erase(begin(), end()); }

void Array::pop_back() { erase(end() - 1); }

// Places are counted from where the elements stand before a change may move them.
Array::iterator Array::insert(const_iterator pos, Value v) {
  return put_at(static_cast<size_t>(pos - elements<Value>()), std::move(v));
}

Array::iterator Array::erase(const_iterator first, const_iterator last) {
  return erase_range<Value>(static_cast<size_t>(first - elements<Value>()),
                            static_cast<size_t>(last - elements<Value>()));
}

Array::iterator Array::erase(const_iterator pos) { return erase(pos, pos + 1); }

void Array::resize(size_t n) {
  if (n < size()) {
    erase(begin() + n, end());
    return;
  }
  reserve(n);
  while (size() < n) emplace_back();
}

bool Array::operator==(const Array& other) const {
  return size() == other.size() && std::equal(begin(), end(), other.begin());
}

// ---- Object ----

Object::Object(std::initializer_list<value_type> members) : Node(Type::Object) {
  reserve(members.size());
  for (const value_type& m : members) emplace(m.first.view(), m.second);
}

void Object::reserve(size_t n) {
  if (n > (block() ? block()->cap : 0)) own_block(n, sizeof(Member));
}

void Object::clear() { erase(begin(), end()); }

size_t Object::place(std::string_view key) const {
  const size_t n = size();
  const Member* d = data();
  if (n == 0 || d[n - 1].first.view() < key) return n;
  return static_cast<size_t>(lower_bound(key) - d);
}

Object::iterator Object::put(size_t i, Member&& m) { return put_at(i, std::move(m)); }

Object::iterator Object::erase(const_iterator first, const_iterator last) {
  return erase_range<Member>(static_cast<size_t>(first - elements<Member>()),
                             static_cast<size_t>(last - elements<Member>()));
}

Object::iterator Object::erase(const_iterator it) { return erase(it, it + 1); }

size_t Object::erase(std::string_view key) {
  const_iterator it = static_cast<const Object*>(this)->find(key);
  if (it == static_cast<const Object*>(this)->end()) return 0;
  erase(it);
  return 1;
}

bool Object::operator==(const Object& other) const {
  return size() == other.size() && std::equal(begin(), end(), other.begin());
}

// ---- Value ----

bool Value::operator==(const Value& other) const {
  if (type() != other.type()) return false;
  switch (type()) {
    case Type::Null: return true;
    case Type::Bool: return *as_bool() == *other.as_bool();
    case Type::U64: return *as_u64() == *other.as_u64();
    case Type::I64: return *as_i64() == *other.as_i64();
    case Type::F64: return *as_f64() == *other.as_f64();
    case Type::String: return *as_string() == *other.as_string();
    case Type::Array: return *as_array() == *other.as_array();
    case Type::Object: return *as_object() == *other.as_object();
  }
  return false;
}

}  // namespace json

#include "hub/pieces.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <stdexcept>

namespace hub {

namespace {

// The deflate level of kept pieces: a long file is compressed once per change, while the
// next answer waits for it, so speed matters more than the last few percent of size.
constexpr int kLevel = Z_BEST_SPEED;

// The fixed gzip header: deflate, no name or time, unknown system.
constexpr char kGzipHeader[10] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, '\x03'};
// A final, empty block with fixed codes: it ends a stream whose blocks were all flushed open.
constexpr char kLastBlock[2] = {'\x03', '\x00'};

void append_le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

namespace {

// The smallest and the largest window deflate takes (2^9 and 2^15 bytes).
constexpr int kShortBits = 9;
constexpr int kLongBits = 15;
// How many idle streams of one window size are kept: about as many as pieces packed at once.
constexpr size_t kKeptStreams = 16;

// One raw deflate stream of a window size, set up once.
class Stream {
 public:
  explicit Stream(int bits) : bits_(bits) {
    // A short window takes a small hash table, too.
    if (deflateInit2(&z_, kLevel, Z_DEFLATED, -bits, std::min(8, bits - 6), Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::bad_alloc();
  }
  ~Stream() { deflateEnd(&z_); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  int bits() const { return bits_; }
  z_stream& z() { return z_; }

 private:
  const int bits_;
  z_stream z_{};
};

// Deflate streams kept between pieces, by window size, and reset for each piece: setting a
// stream up allocates and clears its state (a third of a megabyte for a full window) and ending
// it hands that memory back to the system, which together cost more than deflating a piece of
// some kilobytes. Resetting a kept one clears only its hash table.
class Streams {
 public:
  // A stream for one piece, given back when it goes.
  class Lease {
   public:
    Lease(Streams& pool, std::unique_ptr<Stream> s) : pool_(pool), stream_(std::move(s)) {}
    ~Lease() { pool_.give_back(std::move(stream_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    z_stream& z() { return stream_->z(); }

   private:
    Streams& pool_;
    std::unique_ptr<Stream> stream_;
  };

  Lease take(int bits) {
    std::unique_ptr<Stream> s;
    {
      std::lock_guard lock(mutex_);
      auto& idle = idle_[static_cast<size_t>(bits - kShortBits)];
      if (!idle.empty()) {
        s = std::move(idle.back());
        idle.pop_back();
      }
    }
    if (s) {
      deflateReset(&s->z());
    } else {
      s = std::make_unique<Stream>(bits);
    }
    return Lease(*this, std::move(s));
  }

 private:
  void give_back(std::unique_ptr<Stream> s) {
    std::lock_guard lock(mutex_);
    auto& idle = idle_[static_cast<size_t>(s->bits() - kShortBits)];
    if (idle.size() < kKeptStreams) idle.push_back(std::move(s));
  }

  std::mutex mutex_;
  std::array<std::vector<std::unique_ptr<Stream>>, kLongBits - kShortBits + 1> idle_;
};

Streams& streams() {
  static Streams* pool = new Streams();  // never freed: pieces may be packed while the process ends
  return *pool;
}

// Deflates `text` through `z` into raw deflate bytes that end flushed (on a byte boundary) but
// not final; `z` is left for the caller to end or reuse.
std::string deflate_flushed(z_stream& z, std::string_view text) {
  std::string out;
  const char* next = text.data();
  size_t left = text.size();
  // zlib counts in 32-bit units: long texts go in parts, the last one flushed.
  do {
    const uInt part = static_cast<uInt>(std::min<size_t>(left, std::numeric_limits<uInt>::max() / 2));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(next));
    z.avail_in = part;
    next += part;
    left -= part;
    const int flush = left == 0 ? Z_SYNC_FLUSH : Z_NO_FLUSH;
    do {
      const size_t before = out.size();
      const size_t room = deflateBound(&z, z.avail_in) + 16;
      out.resize(before + room);
      z.next_out = reinterpret_cast<Bytef*>(out.data() + before);
      z.avail_out = static_cast<uInt>(room);
      deflate(&z, flush);
      out.resize(before + room - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
  } while (left > 0);
  return out;
}

}  // namespace

void Piece::make_locked() const {
  if (made_.load(std::memory_order_relaxed)) return;
  made_text_ = make_();
  make_ = nullptr;
  size_ = made_text_.size();
  made_.store(true, std::memory_order_release);
}

void Piece::pack() const {
  // Packed once, by whichever thread asks first; the others wait for it. (Not std::call_once:
  // glibc wakes possible waiters with a system call every time, and most pieces are an
  // answer's own, packed once by the one thread that made them.)
  if (packed_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(packing_);
  if (packed_.load(std::memory_order_relaxed)) return;
  if (!kept_) make_locked();
  const std::string& all = kept_ ? text_ : made_text_;
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t at = 0; at < all.size();) {
    const uInt part = static_cast<uInt>(std::min<size_t>(all.size() - at, std::numeric_limits<uInt>::max() / 2));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(all.data() + at), part);
    at += part;
  }
  // A short piece (the parts of an answer written for it) takes a window no longer than itself:
  // a full one is four times the memory to reset.
  int bits = kShortBits;
  while (bits < kLongBits && (size_t{1} << bits) < all.size()) ++bits;
  std::string out = deflate_flushed(streams().take(bits).z(), all);
  out.shrink_to_fit();
  deflated_ = std::move(out);
  crc_ = static_cast<uint32_t>(crc);
  crc_join_ = static_cast<uint32_t>(crc32_combine_gen64(static_cast<z_off64_t>(size_)));
  // From here on the deflated bytes stand for the text.
  std::string().swap(made_text_);
  packed_.store(true, std::memory_order_release);
}

size_t Piece::size() const {
  if (kept_ || made_.load(std::memory_order_acquire)) return size_;
  std::lock_guard lock(packing_);
  make_locked();
  return size_;
}

std::string Piece::text() const {
  std::string out;
  append_text(out);
  return out;
}

void Piece::append_text(std::string& out) const {
  if (kept_) {
    out += text_;
    return;
  }
  if (!packed_.load(std::memory_order_acquire)) {
    std::lock_guard lock(packing_);
    if (!packed_.load(std::memory_order_relaxed)) {
      make_locked();
      out += made_text_;
      return;
    }
  }
  // The piece's own stream, which ends flushed but not final: inflate stops where its bytes do.
  const size_t start = out.size();
  out.resize(start + size_);
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) throw std::bad_alloc();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated_.data()));
  char* at = out.data() + start;
  size_t in_left = deflated_.size();
  size_t out_left = size_;
  // zlib counts in 32-bit units: long texts go in parts.
  const size_t most = std::numeric_limits<uInt>::max() / 2;
  while (true) {
    if (z.avail_in == 0 && in_left > 0) {
      z.avail_in = static_cast<uInt>(std::min(in_left, most));
      in_left -= z.avail_in;
    }
    if (z.avail_out == 0 && out_left > 0) {
      z.next_out = reinterpret_cast<Bytef*>(at);
      z.avail_out = static_cast<uInt>(std::min(out_left, most));
      at += z.avail_out;
      out_left -= z.avail_out;
    }
    if (z.avail_out == 0 || inflate(&z, Z_SYNC_FLUSH) != Z_OK) break;
  }
  const bool whole = z.avail_out == 0 && out_left == 0;
  inflateEnd(&z);
  if (!whole) throw std::logic_error("a kept piece does not inflate to its text");
}

const std::string& Piece::deflated() const {
  pack();
  return deflated_;
}

uint32_t Piece::crc() const {
  pack();
  return crc_;
}

uint32_t Piece::crc_join() const {
  pack();
  return crc_join_;
}

std::string join_text(const std::vector<PieceRef>& pieces) {
  size_t size = 0;
  for (const PieceRef& p : pieces) size += p->size();
  std::string out;
  out.reserve(size);
  for (const PieceRef& p : pieces) p->append_text(out);
  return out;
}

std::vector<SharedBytes> gzip_parts(const std::vector<PieceRef>& pieces) {
  std::vector<SharedBytes> parts;
  parts.reserve(pieces.size() + 2);
  parts.push_back({nullptr, std::string_view(kGzipHeader, sizeof kGzipHeader)});
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t length = 0;
  for (const PieceRef& p : pieces) {
    parts.push_back({p, p->deflated()});
    crc = crc32_combine_op(crc, p->crc(), p->crc_join());
    length += p->size();
  }
  std::string trailer(kLastBlock, sizeof kLastBlock);
  append_le32(trailer, static_cast<uint32_t>(crc));
  append_le32(trailer, static_cast<uint32_t>(length));  // the length modulo 2^32, as gzip keeps it
  parts.push_back(SharedBytes::own(std::move(trailer)));
  return parts;
}

std::string join_gzip(const std::vector<PieceRef>& pieces) {
  Reply r;
  r.more = gzip_parts(pieces);
  return r.text();
}

Reply pieces_reply(const Request& request, uint16_t status, const std::vector<PieceRef>& pieces,
                   std::string content_type) {
  size_t size = 0;
  for (const PieceRef& p : pieces) size += p->size();
  Reply reply;
  reply.status = status;
  reply.content_type = std::move(content_type);
  if (size >= kMinCompressed && accepts_gzip(request)) {
    reply.more = gzip_parts(pieces);
    reply.headers.emplace_back("Content-Encoding", "gzip");
    reply.headers.emplace_back("Vary", "Accept-Encoding");
  } else {
    // The server says that the answer depends on Accept-Encoding itself. Rare (every client we
    // ship takes gzip): the text is made whole, in one block that goes back to the system as
    // soon as it is sent.
    reply.body = join_text(pieces);
  }
  return reply;
}

}  // namespace hub

#include "hub/pieces.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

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

const std::string& Piece::text() const {
  if (!made_) {
    std::call_once(made_once_, [this] {
      text_ = make_();
      make_ = nullptr;
    });
  }
  return text_;
}

void Piece::pack() const {
  std::call_once(packed_, [this] {
    const std::string& all = text();
    uLong crc = crc32(0L, Z_NULL, 0);
    z_stream z{};
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
    std::string out;
    const char* next = all.data();
    size_t left = all.size();
    // zlib counts in 32-bit units: long texts go in parts, the last one flushed.
    do {
      const uInt part = static_cast<uInt>(std::min<size_t>(left, std::numeric_limits<uInt>::max() / 2));
      crc = crc32(crc, reinterpret_cast<const Bytef*>(next), part);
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
    deflateEnd(&z);
    deflated_ = std::move(out);
    crc_ = static_cast<uint32_t>(crc);
  });
}

const std::string& Piece::deflated() const {
  pack();
  return deflated_;
}

uint32_t Piece::crc() const {
  pack();
  return crc_;
}

std::string join_text(const std::vector<PieceRef>& pieces) {
  size_t size = 0;
  for (const PieceRef& p : pieces) size += p->text().size();
  std::string out;
  out.reserve(size);
  for (const PieceRef& p : pieces) out += p->text();
  return out;
}

std::string join_gzip(const std::vector<PieceRef>& pieces) {
  size_t size = sizeof kGzipHeader + sizeof kLastBlock + 8;
  for (const PieceRef& p : pieces) size += p->deflated().size();
  std::string out;
  out.reserve(size);
  out.append(kGzipHeader, sizeof kGzipHeader);
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t length = 0;
  for (const PieceRef& p : pieces) {
    out += p->deflated();
    crc = crc32_combine(crc, p->crc(), static_cast<z_off_t>(p->text().size()));
    length += p->text().size();
  }
  out.append(kLastBlock, sizeof kLastBlock);
  append_le32(out, static_cast<uint32_t>(crc));
  append_le32(out, static_cast<uint32_t>(length));  // the length modulo 2^32, as gzip keeps it
  return out;
}

Reply pieces_reply(const Request& request, uint16_t status, const std::vector<PieceRef>& pieces,
                   std::string content_type) {
  size_t size = 0;
  for (const PieceRef& p : pieces) size += p->text().size();
  Reply reply;
  reply.status = status;
  reply.content_type = std::move(content_type);
  if (size >= kMinCompressed && accepts_gzip(request)) {
    reply.body = join_gzip(pieces);
    reply.headers.emplace_back("Content-Encoding", "gzip");
    reply.headers.emplace_back("Vary", "Accept-Encoding");
  } else {
    // The server says that the answer depends on Accept-Encoding itself.
    reply.body = join_text(pieces);
  }
  return reply;
}

}  // namespace hub

#pragma once
// Answers joined from pieces of text, some of them kept between answers. Each piece can also
// be deflated once on its own, ending on a byte boundary without closing the stream, so a
// gzip answer is the pieces' deflated bytes one after the other between a gzip header and
// trailer: a long piece that did not change is never compressed again.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "hub/http.h"

namespace hub {

class Piece {
 public:
  // A piece kept as its text (and deflated too, on first use).
  explicit Piece(std::string text) : text_(std::move(text)), kept_(true), size_(text_.size()) {}
  // A piece whose text `make` writes on first use, by whichever thread asks first; the others
  // wait for it. `make` is let go once it has run. The text is kept until a gzip answer first
  // needs it deflated; from then on only the deflated bytes are kept, since long kept texts are
  // answered compressed nearly always. A piece that only ever goes into plain answers (a
  // changed file's, answered once) is never deflated and inflated again for nothing.
  explicit Piece(std::function<std::string()> make) : make_(std::move(make)) {}
  Piece(const Piece&) = delete;
  Piece& operator=(const Piece&) = delete;

  // The length of the text.
  size_t size() const;
  // The text: the kept one, the one made, or the deflated bytes inflated again.
  std::string text() const;
  // The kept text itself, to be sent without a copy; none for a piece made by `make`.
  std::optional<std::string_view> kept_text() const {
    if (!kept_) return std::nullopt;
    return std::string_view(text_);
  }
  void append_text(std::string& out) const;
  // The text deflated (raw, flushed to a byte boundary, not final, one stream of its own).
  const std::string& deflated() const;
  // The CRC-32 of the text.
  uint32_t crc() const;
  // What joins a CRC-32 of earlier text with this piece's (zlib's `crc32_combine_op`): made once,
  // as it depends on the length alone, instead of for every answer the piece goes into.
  uint32_t crc_join() const;

 private:
  // Runs `make_` if it has not run; `packing_` is held.
  void make_locked() const;
  void pack() const;

  mutable std::function<std::string()> make_;
  const std::string text_;
  const bool kept_ = false;
  mutable std::atomic<bool> made_{false};
  mutable std::atomic<bool> packed_{false};
  mutable std::mutex packing_;
  // The text `make_` wrote, until the piece is packed.
  mutable std::string made_text_;
  mutable std::string deflated_;
  mutable uint32_t crc_ = 0;
  mutable uint32_t crc_join_ = 0;
  mutable size_t size_ = 0;
};

using PieceRef = std::shared_ptr<const Piece>;

inline PieceRef piece(std::string text) { return std::make_shared<const Piece>(std::move(text)); }

// The pieces' texts one after the other.
std::string join_text(const std::vector<PieceRef>& pieces);
// One gzip stream whose content is `join_text(pieces)`, as parts that refer to the pieces'
// deflated bytes.
std::vector<SharedBytes> gzip_parts(const std::vector<PieceRef>& pieces);
// The same stream in one string.
std::string join_gzip(const std::vector<PieceRef>& pieces);

// A 200-style answer of `content_type` made of the pieces: gzip-compressed from their
// deflated forms when the client takes gzip and the answer is long enough to be worth it,
// the plain text otherwise. The kept bytes are sent without copying them into the reply.
Reply pieces_reply(const Request& request, uint16_t status, const std::vector<PieceRef>& pieces,
                   std::string content_type = "application/json");

}  // namespace hub

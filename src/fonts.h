#pragma once
// Text metrics from the six font faces the program carries: how wide a character, a line or
// a word is at a weight and size, and how a text breaks into lines. No shaping and no kerning:
// a text is the plain sum of its glyph advances, as the canvas and the exports draw it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace fonts {

// One parsed face, copied out of the font file into plain tables so that it can be read by
// any number of threads without a lock.
class Face {
 public:
  // The first face of a TrueType/OpenType file (or collection) held in memory.
  static util::Result<Face> parse(std::string_view data);

  // The glyph the Unicode character map gives for `c`, if any.
  std::optional<uint16_t> glyph(char32_t c) const;
  // The horizontal advance of a glyph in font units; none past the last glyph.
  std::optional<uint16_t> advance(uint16_t glyph) const;

  uint16_t units_per_em() const { return units_per_em_; }
  // Typographic values when the face asks for them, otherwise the horizontal header's.
  int16_t ascender() const { return ascender_; }
  int16_t descender() const { return descender_; }

 private:
  std::vector<uint16_t> bmp_;                          // glyph by code point below U+10000; 0 = none
  std::vector<std::pair<char32_t, uint16_t>> astral_;  // sorted by code point
  std::vector<uint16_t> advances_;                     // by glyph
  uint16_t units_per_em_ = 0;
  int16_t ascender_ = 0;
  int16_t descender_ = 0;
};

// Positions in Faces::faces.
enum FaceIndex : size_t {
  kInterRegular = 0,
  kInterMedium = 1,
  kInterSemiBold = 2,
  kInterBold = 3,
  kNotoSansSymbols2 = 4,
  kNotoSansMath = 5,
};

// The embedded font files, in the order of FaceIndex.
inline constexpr std::array<std::string_view, 6> kFontFiles = {
    "Inter-Regular.ttf",           "Inter-Medium.ttf",        "Inter-SemiBold.ttf",
    "Inter-Bold.ttf",              "NotoSansSymbols2-Regular.ttf", "NotoSansMath-Regular.ttf",
};

struct Faces {
  std::array<Face, 6> faces;
};

// The process-wide faces, parsed by the first caller while any other caller waits; read-only
// afterwards. A carried file that does not parse stops the process ("bundled font …").
const Faces& faces();

// Width of one character. The Inter face of the weight measures it (≤400 Regular, ≤500 Medium,
// ≤600 SemiBold, above Bold), else Noto Sans Symbols 2, else Noto Sans Math; a character no face
// has is 0 for control characters and 0.6 em otherwise.
float advance(char32_t c, uint16_t weight, float size);
// Width of the widest line (lines end at line feeds); at least 0.
float text_width(std::string_view text, uint16_t weight, float size);
// Greedy breaking at single spaces within `max_width` (with 0.01 of tolerance); every line feed
// starts a new paragraph and every paragraph gives at least one line. Words are never broken.
std::vector<std::string> wrap_lines(std::string_view text, float max_width, uint16_t weight,
                                    float size);
// The lines of wrap_lines as (byte offset, byte length) in `text`.
std::vector<std::pair<size_t, size_t>> wrap_spans(std::string_view text, float max_width, uint16_t weight,
                                                  float size);
// The number of lines wrap_lines gives, without building them.
size_t wrap_line_count(std::string_view text, float max_width, uint16_t weight, float size);
// Width of the widest word (words end at spaces and line feeds); at least 0.
float longest_word(std::string_view text, uint16_t weight, float size);

// How far (in em) a fallback face must be moved so that the centre of its ascender-to-descender
// box meets Inter Regular's. 0 for data that is not a font.
float gui_fallback_shift(std::string_view data);
// The same shift as a fraction of the fallback face's own ascender-to-descender height.
float gui_fallback_y_offset_factor(std::string_view data);

}  // namespace fonts

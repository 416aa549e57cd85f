#include "fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "util/assets.h"
#include "util/text.h"

namespace fonts {

namespace {

// FreeType's error texts, from its own table (the library is built without FT_Error_String).
struct FtErrorText {
  int code;
  const char* text;
};
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {e, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
const FtErrorText kFtErrors[] =
#include FT_ERRORS_H

std::string ft_error_text(FT_Error code) {
  for (const auto& entry : kFtErrors) {
    if (entry.text != nullptr && entry.code == code) return entry.text;
  }
  return "FreeType error " + std::to_string(code);
}

// One FreeType library and face for the duration of a parse. FT_Library is not shareable
// between threads, so every parse has its own.
class OpenFace {
 public:
  OpenFace() = default;
  OpenFace(const OpenFace&) = delete;
  OpenFace& operator=(const OpenFace&) = delete;
  ~OpenFace() {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }

  util::Status open(std::string_view data) {
    if (FT_Error e = FT_Init_FreeType(&library_)) {
      library_ = nullptr;
      return util::err(ft_error_text(e));
    }
    if (FT_Error e = FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(data.data()),
                                        static_cast<FT_Long>(data.size()), 0, &face_)) {
      face_ = nullptr;
      return util::err(ft_error_text(e));
    }
    // FreeType also reads bitmap and PostScript formats; only TrueType/OpenType faces count.
    if (!FT_IS_SFNT(face_) || face_->units_per_EM == 0) {
      return util::err("not a TrueType or OpenType font");
    }
    return {};
  }

  FT_Face face() const { return face_; }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

struct VerticalMetrics {
  uint16_t units_per_em = 0;
  int16_t ascender = 0;
  int16_t descender = 0;
};

VerticalMetrics vertical_metrics(FT_Face face) {
  VerticalMetrics m;
  m.units_per_em = face->units_per_EM;
  // FreeType's own face->ascender ignores the USE_TYPO_METRICS flag, so read the tables.
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  constexpr FT_UShort kUseTypoMetrics = 1u << 7;
  if (os2 != nullptr && os2->version != 0xFFFF && (os2->fsSelection & kUseTypoMetrics) != 0) {
    m.ascender = os2->sTypoAscender;
    m.descender = os2->sTypoDescender;
  } else if (hhea != nullptr) {
    m.ascender = hhea->Ascender;
    m.descender = hhea->Descender;
  }
  return m;
}

std::optional<VerticalMetrics> vertical_metrics(std::string_view data) {
  OpenFace f;
  if (!f.open(data)) return std::nullopt;
  return vertical_metrics(f.face());
}

// Ascender minus descender as a signed 16-bit value, wrapping as 16-bit arithmetic does.
int16_t box_height(const VerticalMetrics& m) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(m.ascender) -
                                                    static_cast<uint16_t>(m.descender)));
}

float shift_between(const VerticalMetrics& a, const VerticalMetrics& b) {
  const float ua = static_cast<float>(a.units_per_em);
  const float ub = static_cast<float>(b.units_per_em);
  const float ha = static_cast<float>(box_height(a)) / ua;
  const float hb = static_cast<float>(box_height(b)) / ub;
  const float h = (ha - hb) * 0.5f;
  return static_cast<float>(a.ascender) / ua - (static_cast<float>(b.ascender) / ub + h);
}

std::optional<VerticalMetrics> inter_regular_metrics() {
  auto data = util::asset(std::string("fonts/") + std::string(kFontFiles[kInterRegular]));
  if (!data) return std::nullopt;
  return vertical_metrics(*data);
}

[[noreturn]] void bundled_font_failed(std::string_view name, const std::string& why) {
  std::fprintf(stderr, "bundled font %.*s does not parse: %s\n", static_cast<int>(name.size()),
               name.data(), why.c_str());
  std::abort();
}

Faces load_faces() {
  Faces out;
  for (size_t i = 0; i < kFontFiles.size(); ++i) {
    auto data = util::asset(std::string("fonts/") + std::string(kFontFiles[i]));
    if (!data) bundled_font_failed(kFontFiles[i], "the file is not embedded");
    auto face = Face::parse(*data);
    if (!face) bundled_font_failed(kFontFiles[i], face.error());
    out.faces[i] = std::move(*face);
  }
  return out;
}

const Face& main_face(const Faces& f, uint16_t weight) {
  if (weight < 401) return f.faces[kInterRegular];
  if (weight < 501) return f.faces[kInterMedium];
  if (weight < 601) return f.faces[kInterSemiBold];
  return f.faces[kInterBold];
}

bool is_control(char32_t c) { return c <= 31 || (c >= 127 && c <= 159); }

float measure_with(const Face& face, uint16_t glyph, float size) {
  const uint16_t units = face.advance(glyph).value_or(0);
  return static_cast<float>(units) / static_cast<float>(face.units_per_em()) * size;
}

float measure(const Faces& f, const Face& main, char32_t c, float size) {
  if (auto g = main.glyph(c)) return measure_with(main, *g, size);
  // The complete Noto files map a few control characters (NUL, carriage return) to blank
  // glyphs with an advance. They are carried for symbols only; a carriage return left in a
  // line must measure nothing, as it did with the symbol-only subsets of these faces.
  if (is_control(c)) return 0.0f;
  for (const Face* face : {&f.faces[kNotoSansSymbols2], &f.faces[kNotoSansMath]}) {
    if (auto g = face->glyph(c)) return measure_with(*face, *g, size);
  }
  return 0.6f * size;
}

// Sum of the advances of a run of text, in order.
float run_width(const Faces& f, const Face& main, std::string_view s, float size) {
  float w = 0.0f;
  for (size_t i = 0; i < s.size();) w = w + measure(f, main, util::utf8_next(s, i), size);
  return w;
}

// The largest of the widths of the pieces between separators; NaN widths are passed over.
template <class IsSeparator>
float widest_piece(std::string_view text, uint16_t weight, float size, IsSeparator is_separator) {
  const Faces& f = faces();
  const Face& main = main_face(f, weight);
  float widest = 0.0f;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_separator(text[i])) {
      const float w = run_width(f, main, text.substr(start, i - start), size);
      if (w > widest) widest = w;
      start = i + 1;
    }
  }
  return widest;
}

// Calls emit(piece) for each piece of `s` between occurrences of `sep`; n separators give
// n + 1 pieces.
template <class Emit>
void for_each_piece(std::string_view s, char sep, Emit emit) {
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      emit(s.substr(start));
      return;
    }
    emit(s.substr(start, at - start));
    start = at + 1;
  }
}

// The greedy line breaking of wrap_lines, calling emit(line) for each line. Words are joined
// by the single spaces that separated them, so each line is a run of the paragraph itself.
template <class Emit>
void wrap(std::string_view text, float max_width, uint16_t weight, float size, Emit emit) {
  const Faces& f = faces();
  const Face& main = main_face(f, weight);
  const float space = measure(f, main, U' ', size);
  const float limit = max_width + 0.01f;
  for_each_piece(text, '\n', [&](std::string_view paragraph) {
    const char* line_start = paragraph.data();
    size_t line_size = 0;  // the line is empty exactly when this is 0
    float t = 0.0f;
    for_each_piece(paragraph, ' ', [&](std::string_view word) {
      const float w = run_width(f, main, word, size);
      if (line_size == 0) {
        line_start = word.data();
        line_size = word.size();
        t = w;
      } else if ((space + t) + w <= limit) {
        line_size = static_cast<size_t>(word.data() + word.size() - line_start);
        t = (w + space) + t;
      } else {
        emit(std::string_view(line_start, line_size));
        line_start = word.data();
        line_size = word.size();
        t = w;
      }
    });
    emit(std::string_view(line_start, line_size));
  });
}

}  // namespace

util::Result<Face> Face::parse(std::string_view data) {
  OpenFace f;
  if (auto st = f.open(data); !st) return std::move(st).take_error();
  FT_Face ft = f.face();

  Face face;
  const VerticalMetrics vm = vertical_metrics(ft);
  face.units_per_em_ = vm.units_per_em;
  face.ascender_ = vm.ascender;
  face.descender_ = vm.descender;

  const FT_Long glyphs = std::max<FT_Long>(ft->num_glyphs, 0);
  std::vector<FT_Fixed> advances(static_cast<size_t>(glyphs));
  if (glyphs > 0) {
    if (FT_Error e = FT_Get_Advances(ft, 0, static_cast<FT_UInt>(glyphs), FT_LOAD_NO_SCALE,
                                     advances.data())) {
      return util::err(ft_error_text(e));
    }
  }
  face.advances_.reserve(advances.size());
  for (FT_Fixed a : advances) face.advances_.push_back(static_cast<uint16_t>(a));

  face.bmp_.assign(0x10000, 0);
  if (FT_Select_Charmap(ft, FT_ENCODING_UNICODE) == 0) {
    FT_UInt g = 0;
    for (FT_ULong c = FT_Get_First_Char(ft, &g); g != 0; c = FT_Get_Next_Char(ft, c, &g)) {
      if (g > 0xFFFF) continue;
      if (c < 0x10000) {
        face.bmp_[c] = static_cast<uint16_t>(g);
      } else if (c <= 0x10FFFF) {
        face.astral_.emplace_back(static_cast<char32_t>(c), static_cast<uint16_t>(g));
      }
    }
  }
  std::sort(face.astral_.begin(), face.astral_.end());
  return face;
}

std::optional<uint16_t> Face::glyph(char32_t c) const {
  if (c < 0x10000) {
    if (c < bmp_.size() && bmp_[c] != 0) return bmp_[c];
    return std::nullopt;
  }
  auto it = std::lower_bound(astral_.begin(), astral_.end(), c,
                             [](const auto& entry, char32_t key) { return entry.first < key; });
  if (it != astral_.end() && it->first == c) return it->second;
  return std::nullopt;
}

std::optional<uint16_t> Face::advance(uint16_t glyph) const {
  if (glyph < advances_.size()) return advances_[glyph];
  return std::nullopt;
}

const Faces& faces() {
  // A function-local static: the first caller builds it, concurrent callers wait for it.
  static const Faces shared = load_faces();
  return shared;
}

float advance(char32_t c, uint16_t weight, float size) {
  const Faces& f = faces();
  return measure(f, main_face(f, weight), c, size);
}

float text_width(std::string_view text, uint16_t weight, float size) {
  return widest_piece(text, weight, size, [](char ch) { return ch == '\n'; });
}

float longest_word(std::string_view text, uint16_t weight, float size) {
  return widest_piece(text, weight, size, [](char ch) { return ch == '\n' || ch == ' '; });
}

std::vector<std::string> wrap_lines(std::string_view text, float max_width, uint16_t weight,
                                    float size) {
  std::vector<std::string> lines;
  wrap(text, max_width, weight, size, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

std::vector<std::pair<size_t, size_t>> wrap_spans(std::string_view text, float max_width, uint16_t weight,
                                                  float size) {
  std::vector<std::pair<size_t, size_t>> spans;
  wrap(text, max_width, weight, size, [&](std::string_view line) {
    spans.emplace_back(static_cast<size_t>(line.data() - text.data()), line.size());
  });
  return spans;
}

size_t wrap_line_count(std::string_view text, float max_width, uint16_t weight, float size) {
  size_t n = 0;
  wrap(text, max_width, weight, size, [&](std::string_view) { ++n; });
  return n;
}

float gui_fallback_shift(std::string_view data) {
  auto a = inter_regular_metrics();
  auto b = vertical_metrics(data);
  if (!a || !b) return 0.0f;
  return shift_between(*a, *b);
}

float gui_fallback_y_offset_factor(std::string_view data) {
  auto b = vertical_metrics(data);
  if (!b) return 0.0f;
  const float factor = static_cast<float>(b->units_per_em) * gui_fallback_shift(data) /
                       static_cast<float>(box_height(*b));
  // A face whose ascender equals its descender has no height to divide by.
  return std::isfinite(factor) ? factor : 0.0f;
}

}  // namespace fonts

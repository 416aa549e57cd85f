#include "canvas/glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "fonts.h"
#include "util/assets.h"
#include "util/text.h"

namespace canvas {
namespace {

// Glyphs up to this size (pixels) are rasterised at Glyphs::kPhases sub-pixel positions.
constexpr float kPhasedPixels = 24.0f;

bool is_control(char32_t c) { return c <= 31 || (c >= 127 && c <= 159); }


// A glyph's key: face (3 bits), sub-pixel phase (2 bits), size in quarter pixels (11 bits),
// glyph id (16 bits).
uint64_t key_of(size_t face, uint32_t glyph, float pixels, int phase) {
  const uint64_t quarters = static_cast<uint64_t>(std::lround(pixels * 4.0f));
  return (uint64_t{face} << 40) | (uint64_t(phase) << 36) | (quarters << 16) | glyph;
}

struct Page {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t{Glyphs::kPageSize} * Glyphs::kPageSize * 4, 0);
  uint64_t texture = 0;
  // The shelf being filled and where the next glyph goes on it.
  uint32_t shelf_y = 0, shelf_h = 0, x = 0;
  // Rows changed since the last flush: [dirty0, dirty1).
  uint32_t dirty0 = Glyphs::kPageSize, dirty1 = 0;
};

}  // namespace

struct Glyphs::Impl {
  FT_Library library = nullptr;
  std::array<FT_Face, 6> faces{};
  std::array<float, 6> face_pixels{};  // the size each face is set to
  std::vector<Page> pages;
  std::unordered_map<uint64_t, Slot> slots;  // a slot with texture 0 stands for "no room"
  bool full = false;
  platform::Platform* platform = nullptr;

  Impl() {
    if (FT_Init_FreeType(&library) != 0) return;
    for (size_t i = 0; i < faces.size(); ++i) {
      auto data = util::asset("fonts/" + std::string(fonts::kFontFiles[i]));
      if (!data) continue;
      FT_Face face = nullptr;
      if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data->data()),
                             static_cast<FT_Long>(data->size()), 0, &face) == 0)
        faces[i] = face;
    }
  }
  ~Impl() {
    for (FT_Face f : faces)
      if (f) FT_Done_Face(f);
    if (library) FT_Done_FreeType(library);
  }

  // Room for a w × h bitmap (with a pixel of space around it); the page index and place.
  std::optional<std::tuple<size_t, uint32_t, uint32_t>> place(uint32_t w, uint32_t h) {
    const uint32_t W = w + 1, H = h + 1;
    for (size_t i = 0; i <= pages.size() && i < kMaxPages; ++i) {
      if (i == pages.size()) {
        pages.emplace_back();
        if (platform) pages.back().texture = platform->make_texture(kPageSize, kPageSize);
      }
      Page& p = pages[i];
      if (p.x + W > kPageSize) {  // the next shelf
        p.shelf_y += p.shelf_h;
        p.shelf_h = 0;
        p.x = 0;
      }
      if (p.shelf_y + H > kPageSize) continue;
      if (H > p.shelf_h) {
        // A taller glyph on a shelf that already holds glyphs starts a new shelf, unless
        // there is no room below; then it tries the next page.
        if (p.x > 0 && p.shelf_y + p.shelf_h + H <= kPageSize) {
          p.shelf_y += p.shelf_h;
          p.x = 0;
        }
        p.shelf_h = std::max(p.shelf_h, H);
        if (p.shelf_y + p.shelf_h > kPageSize) continue;
      }
      const uint32_t x = p.x;
      p.x += W;
      return std::make_tuple(i, x, p.shelf_y);
    }
    return std::nullopt;
  }

  Slot rasterise(size_t face_index, uint32_t glyph, float pixels, int phase) {
    Slot s;
    FT_Face face = faces[face_index];
    if (!face) return s;
    if (face_pixels[face_index] != pixels) {
      FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(pixels * 64.0f)), 72, 72);
      face_pixels[face_index] = pixels;
    }
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0) return s;
    FT_GlyphSlot g = face->glyph;
    if (g->format == FT_GLYPH_FORMAT_OUTLINE && phase > 0)
      FT_Outline_Translate(&g->outline, static_cast<FT_Pos>(phase * 64 / kPhases), 0);
    if (FT_Render_Glyph(g, FT_RENDER_MODE_NORMAL) != 0) return s;
    const FT_Bitmap& b = g->bitmap;
    s.left = static_cast<int16_t>(g->bitmap_left);
    s.top = static_cast<int16_t>(g->bitmap_top);
    if (b.width == 0 || b.rows == 0 || b.pixel_mode != FT_PIXEL_MODE_GRAY) {
      s.texture = 1;  // an empty glyph: nothing to draw, but known
      return s;
    }
    auto at = place(b.width, b.rows);
    if (!at) {
      full = true;
      return s;
    }
    auto [pi, x, y] = *at;
    Page& p = pages[pi];
    for (uint32_t r = 0; r < b.rows; ++r) {
      const uint8_t* src = b.buffer + static_cast<ptrdiff_t>(r) * b.pitch;
      uint8_t* dst = p.pixels.data() + (static_cast<size_t>(y + r) * kPageSize + x) * 4;
      for (uint32_t c = 0; c < b.width; ++c) {
        dst[c * 4 + 0] = 255;
        dst[c * 4 + 1] = 255;
        dst[c * 4 + 2] = 255;
        dst[c * 4 + 3] = src[c];
      }
    }
    p.dirty0 = std::min(p.dirty0, y);
    p.dirty1 = std::max(p.dirty1, y + b.rows);
    s.texture = pi + 2;  // the page, until flush knows its texture
    s.x = static_cast<int16_t>(x);
    s.y = static_cast<int16_t>(y);
    s.w = static_cast<int16_t>(b.width);
    s.h = static_cast<int16_t>(b.rows);
    return s;
  }
};

// Slots name their page as texture = page index + 2 (1 stands for an empty glyph, 0 for no
// room); the painter's texture id is looked up from the page when drawing.

Glyphs::Glyphs() : impl_(std::make_unique<Impl>()) {}
Glyphs::~Glyphs() = default;

size_t Glyphs::weight_face(uint16_t weight) {
  if (weight < 401) return fonts::kInterRegular;
  if (weight < 501) return fonts::kInterMedium;
  if (weight < 601) return fonts::kInterSemiBold;
  return fonts::kInterBold;
}

float Glyphs::quantize(float pixels) {
  if (!(pixels > 0.0f)) return 0.0f;
  return std::min(std::round(pixels * 4.0f) / 4.0f, kMaxPixels);
}

std::optional<std::pair<size_t, uint32_t>> Glyphs::face_for(char32_t c, uint16_t weight) {
  const fonts::Faces& f = fonts::faces();
  const size_t main = weight_face(weight);
  if (auto g = f.faces[main].glyph(c)) return std::make_pair(main, uint32_t{*g});
  if (is_control(c)) return std::nullopt;
  for (size_t i : {size_t{fonts::kNotoSansSymbols2}, size_t{fonts::kNotoSansMath}})
    if (auto g = f.faces[i].glyph(c)) return std::make_pair(i, uint32_t{*g});
  return std::nullopt;
}

const Glyphs::Slot* Glyphs::slot(size_t face, uint32_t glyph, float pixels, int phase) {
  const uint64_t key = key_of(face, glyph, pixels, phase);
  if (auto it = impl_->slots.find(key); it != impl_->slots.end()) {
    ++hits;
    return &it->second;
  }
  if (impl_->full) return nullptr;
  ++misses;
  Slot s = impl_->rasterise(face, glyph, pixels, phase);
  if (s.texture == 0) return nullptr;
  return &impl_->slots.emplace(key, s).first->second;
}

void Glyphs::begin_frame(platform::Platform* platform) {
  impl_->platform = platform;
  if (!impl_->full) return;
  // Start again: the pages keep their textures and are filled from the top.
  impl_->slots.clear();
  for (Page& p : impl_->pages) {
    std::fill(p.pixels.begin(), p.pixels.end(), 0);
    p.shelf_y = p.shelf_h = p.x = 0;
    p.dirty0 = 0;
    p.dirty1 = kPageSize;
  }
  impl_->full = false;
}

void Glyphs::flush() {
  platform::Platform* platform = impl_->platform;
  for (Page& p : impl_->pages) {
    if (!p.texture && platform) {
      p.texture = platform->make_texture(kPageSize, kPageSize);
      p.dirty0 = 0;
      p.dirty1 = kPageSize;
    }
    if (platform && p.texture && p.dirty1 > p.dirty0)
      platform->update_texture(p.texture, p.dirty0, p.dirty1 - p.dirty0,
                              p.pixels.data() + size_t{p.dirty0} * kPageSize * 4);
    p.dirty0 = kPageSize;
    p.dirty1 = 0;
  }
}

namespace {

// Walks the glyphs of a line: calls emit(slot, x0, y0, x1, y1) in points for each glyph with
// ink.
template <class Emit>
void walk(Glyphs& g, std::string_view text, uint16_t weight, float size, float scale, float x, float baseline,
          Emit emit) {
  if (!(size > 0.0f) || !(scale > 0.0f)) return;
  const float pixels = size * scale;
  const float q = Glyphs::quantize(pixels);
  if (!(q > 0.0f)) return;
  // Glyphs past the largest rasterised size are drawn scaled up.
  const float stretch = pixels / q;
  const float base_px = std::round(baseline * scale);
  float pen = x;  // points, summed as the layout sums advances
  for (size_t i = 0; i < text.size();) {
    const char32_t c = util::utf8_next(text, i);
    const float advance = fonts::advance(c, weight, size);
    if (auto fg = Glyphs::face_for(c, weight)) {
      const float px = pen * scale;
      const float whole = std::floor(px);
      // Sub-pixel positions matter for small text; large glyphs are placed on whole pixels,
      // which keeps the cache small while zooming in.
      const int phase = q > kPhasedPixels ? 0
                                                  : std::min(Glyphs::kPhases - 1, static_cast<int>((px - whole) * Glyphs::kPhases));
      if (const Glyphs::Slot* s = g.slot(fg->first, fg->second, q, phase); s && s->w > 0) {
        const float gx = (whole + static_cast<float>(s->left) * stretch) / scale;
        const float gy = (base_px - static_cast<float>(s->top) * stretch) / scale;
        emit(*s, gx, gy, gx + static_cast<float>(s->w) * stretch / scale, gy + static_cast<float>(s->h) * stretch / scale);
      }
    }
    pen = pen + advance;
  }
}

}  // namespace

size_t Glyphs::draw(ImDrawList* dl, std::string_view text, uint16_t weight, float size, float scale, float x,
                    float baseline, ImU32 color) {
  size_t n = 0;
  uint64_t current = 0;
  walk(*this, text, weight, size, scale, x, baseline, [&](const Slot& s, float x0, float y0, float x1, float y1) {
    const uint64_t tex = impl_->pages[s.texture - 2].texture;
    if (!tex) return;  // a platform without textures of its own
    if (tex != current) {
      if (current) dl->PopTextureID();
      dl->PushTextureID(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(tex)));
      current = tex;
    }
    const float inv = 1.0f / static_cast<float>(kPageSize);
    dl->PrimReserve(6, 4);
    dl->PrimRectUV(ImVec2(x0, y0), ImVec2(x1, y1), ImVec2(static_cast<float>(s.x) * inv, static_cast<float>(s.y) * inv),
                   ImVec2(static_cast<float>(s.x + s.w) * inv, static_cast<float>(s.y + s.h) * inv), color);
    ++n;
  });
  if (current) dl->PopTextureID();
  return n;
}

std::vector<ImVec4> Glyphs::boxes(std::string_view text, uint16_t weight, float size, float scale, float x,
                                  float baseline) {
  std::vector<ImVec4> out;
  walk(*this, text, weight, size, scale, x, baseline,
       [&](const Slot&, float x0, float y0, float x1, float y1) { out.emplace_back(x0, y0, x1, y1); });
  return out;
}

size_t Glyphs::pages() const { return impl_->pages.size(); }
size_t Glyphs::glyph_count() const { return impl_->slots.size(); }

void Glyphs::reset() {
  hits = misses = 0;
  impl_->full = true;
  begin_frame(impl_->platform);
}

const std::vector<uint8_t>& Glyphs::page_pixels(size_t page) const { return impl_->pages.at(page).pixels; }

Glyphs& glyphs() {
  static Glyphs* g = new Glyphs();
  return *g;
}

}  // namespace canvas

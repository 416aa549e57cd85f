#include "canvas/glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "fonts.h"
#include "theme/system_faces.h"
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

// Every page starts with a block of white in its corner: solid fills drawn with a page's
// texture sample its middle, so they need not switch textures between glyphs.
constexpr uint32_t kWhite = 4;

struct Page {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t{Glyphs::kPageSize} * Glyphs::kPageSize * 4, 0);
  uint64_t texture = 0;
  // The shelf being filled and where the next glyph goes on it.
  uint32_t shelf_y = 0, shelf_h = 0, x = 0;
  // Rows changed since the last flush: [dirty0, dirty1).
  uint32_t dirty0 = 0, dirty1 = Glyphs::kPageSize;

  Page() { clear(); }
  // Empty but for the white block.
  void clear() {
    std::fill(pixels.begin(), pixels.end(), 0);
    for (uint32_t y = 0; y < kWhite; ++y) std::fill_n(pixels.begin() + static_cast<ptrdiff_t>(y * Glyphs::kPageSize * 4), kWhite * 4, 255);
    shelf_y = 0;
    shelf_h = kWhite + 1;
    x = kWhite + 1;
    dirty0 = 0;
    dirty1 = Glyphs::kPageSize;
  }
};

// A w × h rectangle (pixels) with corners rounded by r, its top-left corner at (ox, oy) in
// a bitmap of whole pixels, shaded as the toolkit shades the edges of its filled shapes: a
// ramp a pixel wide across the edge, read at the pixel's centre. Its size goes to width × rows.
std::vector<uint8_t> rounded_bitmap(float ox, float oy, float w, float h, float r, uint32_t& width, uint32_t& rows) {
  width = static_cast<uint32_t>(std::ceil(ox + w));
  rows = static_cast<uint32_t>(std::ceil(oy + h));
  std::vector<uint8_t> alpha(size_t{width} * rows, 0);
  const float cx = ox + w * 0.5f, cy = oy + h * 0.5f;
  const float hx = w * 0.5f - r, hy = h * 0.5f - r;
  for (uint32_t py = 0; py < rows; ++py)
    for (uint32_t px = 0; px < width; ++px) {
      // The signed distance from the pixel's centre to the outline.
      const float qx = std::fabs(static_cast<float>(px) + 0.5f - cx) - hx;
      const float qy = std::fabs(static_cast<float>(py) + 0.5f - cy) - hy;
      const float out = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
      const float d = out + std::min(std::max(qx, qy), 0.0f) - r;
      const float a = std::clamp(0.5f - d, 0.0f, 1.0f);
      alpha[size_t{py} * width + px] = static_cast<uint8_t>(std::lround(a * 255.0f));
    }
  return alpha;
}

// Where draw_rounded puts a rounded fill, in eighths of a pixel: the whole pixel its bitmap
// starts at, its place within that pixel, its size and its radius; none when it draws nothing
// of its own.
struct RoundedPlace {
  float left = 0.0f, top = 0.0f;
  long qx = 0, qy = 0, qw = 0, qh = 0, qr = 0;
};
constexpr float kSteps = 8.0f;
std::optional<RoundedPlace> rounded_place(float x0, float y0, float x1, float y1, float radius, float scale) {
  if (!(scale > 0.0f) || !(radius >= 0.5f)) return std::nullopt;
  const float w = (x1 - x0) * scale, h = (y1 - y0) * scale;
  if (!(w > 0.0f && h > 0.0f && w <= Glyphs::kMaxShapePixels && h <= Glyphs::kMaxShapePixels)) return std::nullopt;
  RoundedPlace q;
  q.left = std::floor(x0 * scale), q.top = std::floor(y0 * scale);
  q.qx = std::lround((x0 * scale - q.left) * kSteps), q.qy = std::lround((y0 * scale - q.top) * kSteps);
  if (q.qx == static_cast<long>(kSteps)) q.left += 1.0f, q.qx = 0;
  if (q.qy == static_cast<long>(kSteps)) q.top += 1.0f, q.qy = 0;
  q.qw = std::lround(w * kSteps), q.qh = std::lround(h * kSteps), q.qr = std::lround(radius * scale * kSteps);
  if (q.qw <= 0 || q.qh <= 0 || q.qr > 255 || q.qw > 255 || q.qh > 255) return std::nullopt;
  return q;
}

}  // namespace

struct Glyphs::Impl {
  FT_Library library = nullptr;
  // The six carried faces, then the system's faces found for characters none of them has.
  std::vector<FT_Face> faces = std::vector<FT_Face>(6, nullptr);
  std::vector<float> face_pixels = std::vector<float>(6, 0.0f);  // the size each face is set to
  std::map<theme::SystemFace, size_t> system_faces;  // the index of each in `faces`
  std::unordered_map<uint64_t, std::optional<SystemGlyph>> system_glyphs;  // by character and weight
  std::vector<Page> pages;
  std::unordered_map<uint64_t, Slot> slots;  // a slot with texture 0 stands for "no room"
  std::unordered_map<uint64_t, Slot> shapes;  // rounded rectangles, by size, radius and position
  std::unordered_map<std::string, Slot> bars;  // bar patterns, by their coverage
  std::unordered_map<uint64_t, Slot> pictures;  // pictures, by a digest of their pixels and size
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
  // The machine's glyph for `c` at `weight` (found through fontconfig), with its advance in em;
  // none when the machine has no face with it.
  std::optional<SystemGlyph> system_glyph(char32_t c, uint16_t weight) {
    const uint64_t key = uint64_t{c} << 16 | weight;
    if (auto it = system_glyphs.find(key); it != system_glyphs.end()) return it->second;
    std::optional<SystemGlyph> found;
    if (const std::optional<theme::SystemFace> sf = theme::system_face(c, weight); sf && library) {
      auto it = system_faces.find(*sf);
      if (it == system_faces.end()) {
        FT_Face face = nullptr;
        if (FT_New_Face(library, sf->file.c_str(), sf->index, &face) != 0 || !FT_IS_SCALABLE(face)) {
          if (face) FT_Done_Face(face);
          face = nullptr;
        }
        faces.push_back(face);
        face_pixels.push_back(0.0f);
        it = system_faces.emplace(*sf, faces.size() - 1).first;
      }
      FT_Face face = faces[it->second];
      const FT_UInt glyph = face ? FT_Get_Char_Index(face, c) : 0;
      FT_Fixed advance = 0;
      if (glyph && FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) == 0 && face->units_per_EM > 0)
        found = SystemGlyph{it->second, glyph, static_cast<float>(advance) / static_cast<float>(face->units_per_EM)};
    }
    system_glyphs.emplace(key, found);
    return found;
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

  // Finds room for a width × rows bitmap and has `row(r, dst)` fill each of its rows' RGBA
  // texels in the page; false when there is no room.
  template <class Row>
  bool store_rows(Slot& s, uint32_t width, uint32_t rows, Row row) {
    auto at = place(width, rows);
    if (!at) {
      full = true;
      return false;
    }
    auto [pi, x, y] = *at;
    Page& p = pages[pi];
    for (uint32_t r = 0; r < rows; ++r) row(r, p.pixels.data() + (static_cast<size_t>(y + r) * kPageSize + x) * 4);
    p.dirty0 = std::min(p.dirty0, y);
    p.dirty1 = std::max(p.dirty1, y + rows);
    s.texture = pi + 2;  // the page, until flush knows its texture
    s.x = static_cast<int16_t>(x);
    s.y = static_cast<int16_t>(y);
    s.w = static_cast<int16_t>(width);
    s.h = static_cast<int16_t>(rows);
    return true;
  }

  // Copies an alpha bitmap into a page, as white of that coverage; false when there is no room.
  bool store(Slot& s, const uint8_t* alpha, uint32_t width, uint32_t rows, ptrdiff_t pitch) {
    return store_rows(s, width, rows, [&](uint32_t r, uint8_t* dst) {
      const uint8_t* src = alpha + static_cast<ptrdiff_t>(r) * pitch;
      for (uint32_t c = 0; c < width; ++c) {
        dst[c * 4 + 0] = 255;
        dst[c * 4 + 1] = 255;
        dst[c * 4 + 2] = 255;
        dst[c * 4 + 3] = src[c];
      }
    });
  }

  Slot rasterise_rounded(float ox, float oy, float w, float h, float r) {
    Slot s;
    uint32_t width = 0, rows = 0;
    const std::vector<uint8_t> alpha = rounded_bitmap(ox, oy, w, h, r, width, rows);
    if (width == 0 || rows == 0) {
      s.texture = 1;  // nothing to draw
      return s;
    }
    store(s, alpha.data(), width, rows, static_cast<ptrdiff_t>(width));
    return s;
  }

  // Copies an RGBA picture into a page; false when there is no room.
  bool store_rgba(Slot& s, const uint8_t* rgba, uint32_t width, uint32_t rows) {
    return store_rows(s, width, rows,
                      [&](uint32_t r, uint8_t* dst) { std::copy_n(rgba + size_t{r} * width * 4, size_t{width} * 4, dst); });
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
    store(s, b.buffer, b.width, b.rows, b.pitch);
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

std::optional<Glyphs::SystemGlyph> Glyphs::system_glyph(char32_t c, uint16_t weight) {
  if (is_control(c)) return std::nullopt;
  return impl_->system_glyph(c, weight);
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
  impl_->shapes.clear();
  impl_->bars.clear();
  impl_->pictures.clear();
  for (Page& p : impl_->pages) {
    p.clear();
  }
  impl_->full = false;
  ++restarts;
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
    std::optional<std::pair<size_t, uint32_t>> fg = Glyphs::face_for(c, weight);
    // A character the carried faces lack comes from a system face, shrunk to the room the
    // layout gave it (the layout measures it the same on every machine) and raised so that it
    // stays centred on the line.
    float fit = 1.0f, raise = 0.0f;
    if (!fg) {
      if (auto sys = g.system_glyph(c, weight)) {
        fg = std::make_pair(sys->face, sys->glyph);
        if (sys->advance * size > advance && sys->advance > 0.0f) fit = advance / (sys->advance * size);
        raise = 0.38f * size * (1.0f - fit);
      }
    }
    if (fg) {
      const float qf = fit < 1.0f ? Glyphs::quantize(q * fit) : q;
      const float px = pen * scale;
      const float whole = std::floor(px);
      // Sub-pixel positions matter for small text; large glyphs are placed on whole pixels,
      // which keeps the cache small while zooming in.
      const int phase = qf > kPhasedPixels ? 0
                                           : std::min(Glyphs::kPhases - 1, static_cast<int>((px - whole) * Glyphs::kPhases));
      if (const Glyphs::Slot* s = qf > 0.0f ? g.slot(fg->first, fg->second, qf, phase) : nullptr; s && s->w > 0) {
        const float base = fit < 1.0f ? std::round((baseline - raise) * scale) : base_px;
        const float gx = (whole + static_cast<float>(s->left) * stretch) / scale;
        const float gy = (base - static_cast<float>(s->top) * stretch) / scale;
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

bool Glyphs::draw_rounded(ImDrawList* dl, float x0, float y0, float x1, float y1, float radius, float scale,
                          ImU32 color) {
  const std::optional<RoundedPlace> place = rounded_place(x0, y0, x1, y1, radius, scale);
  if (!place) return false;
  const auto [left, top, qx, qy, qw, qh, qr] = *place;
  const uint64_t key = uint64_t(qx) | uint64_t(qy) << 4 | uint64_t(qw) << 8 | uint64_t(qh) << 16 | uint64_t(qr) << 24;
  auto it = impl_->shapes.find(key);
  if (it == impl_->shapes.end()) {
    if (impl_->full) return false;
    Slot s = impl_->rasterise_rounded(static_cast<float>(qx) / kSteps, static_cast<float>(qy) / kSteps,
                                      static_cast<float>(qw) / kSteps, static_cast<float>(qh) / kSteps,
                                      static_cast<float>(qr) / kSteps);
    if (s.texture == 0) return false;
    ++shapes_rasterised;
    it = impl_->shapes.emplace(key, s).first;
  }
  const Slot& s = it->second;
  ++shapes_drawn;
  if (s.w == 0) return true;
  return draw_slot(dl, s, static_cast<long>(left), static_cast<long>(top), scale, color);
}

// On whole pixels, each pixel's centre reads its own texel.
bool Glyphs::draw_slot(ImDrawList* dl, const Slot& s, long left, long top, float scale, ImU32 color) {
  const uint64_t tex = impl_->pages[s.texture - 2].texture;
  if (!tex) return false;
  const float inv = 1.0f / static_cast<float>(kPageSize);
  const auto x0 = static_cast<float>(left), y0 = static_cast<float>(top);
  dl->PushTextureID(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(tex)));
  dl->PrimReserve(6, 4);
  dl->PrimRectUV(ImVec2(x0 / scale, y0 / scale), ImVec2((x0 + static_cast<float>(s.w)) / scale, (y0 + static_cast<float>(s.h)) / scale),
                 ImVec2(static_cast<float>(s.x) * inv, static_cast<float>(s.y) * inv),
                 ImVec2(static_cast<float>(s.x + s.w) * inv, static_cast<float>(s.y + s.h) * inv), color);
  dl->PopTextureID();
  return true;
}

// The ends are taken as the rasteriser takes them: to a 256th of a pixel. A centre on an edge
// belongs to the shape at its right when `across`, else to the shape above it.
std::pair<long, long> Glyphs::covered(float a, float b, bool across) {
  const auto snap = [](float x) { return std::round(static_cast<double>(x) * 256.0) / 256.0; };
  if (across) return {std::lround(std::ceil(snap(a) - 0.5)), std::lround(std::ceil(snap(b) - 0.5))};
  return {std::lround(std::floor(snap(a) - 0.5)) + 1, std::lround(std::floor(snap(b) - 0.5)) + 1};
}

bool Glyphs::rounded_coverage(float x0, float y0, float x1, float y1, float radius, float scale, Coverage& out) {
  const std::optional<RoundedPlace> place = rounded_place(x0, y0, x1, y1, radius, scale);
  if (!place) return false;
  out.left = static_cast<long>(place->left);
  out.top = static_cast<long>(place->top);
  out.place = {static_cast<int32_t>(place->qx), static_cast<int32_t>(place->qy), static_cast<int32_t>(place->qw),
               static_cast<int32_t>(place->qh), static_cast<int32_t>(place->qr)};
  // As rounded_bitmap sizes it.
  out.width = static_cast<uint32_t>(std::ceil(static_cast<float>(place->qx) / kSteps + static_cast<float>(place->qw) / kSteps));
  out.rows = static_cast<uint32_t>(std::ceil(static_cast<float>(place->qy) / kSteps + static_cast<float>(place->qh) / kSteps));
  out.alpha.clear();
  return true;
}

void Glyphs::fill_coverage(Coverage& c) {
  uint32_t width = 0, rows = 0;
  c.alpha = rounded_bitmap(static_cast<float>(c.place[0]) / kSteps, static_cast<float>(c.place[1]) / kSteps,
                           static_cast<float>(c.place[2]) / kSteps, static_cast<float>(c.place[3]) / kSteps,
                           static_cast<float>(c.place[4]) / kSteps, width, rows);
  c.alpha.resize(size_t{c.width} * c.rows, 0);
}

bool Glyphs::draw_picture(ImDrawList* dl, uint64_t key, uint32_t width, uint32_t rows, long left, long top, float scale,
                          const std::function<void(std::vector<uint8_t>& rgba)>& paint) {
  if (!(scale > 0.0f) || width == 0 || rows == 0 || width > kMaxPicturePixels || rows > kMaxPicturePixels) return false;
  key ^= uint64_t{width} << 40 ^ uint64_t{rows} << 52;
  auto it = impl_->pictures.find(key);
  if (it == impl_->pictures.end()) {
    if (impl_->full || !paint) return false;
    std::vector<uint8_t> rgba(size_t{width} * rows * 4, 0);
    paint(rgba);
    Slot s;
    if (!impl_->store_rgba(s, rgba.data(), width, rows)) return false;
    ++shapes_rasterised;
    it = impl_->pictures.emplace(key, s).first;
  }
  // White leaves the picture's colours as they are.
  if (!draw_slot(dl, it->second, left, top, scale, IM_COL32_WHITE)) return false;
  ++shapes_drawn;
  return true;
}

bool Glyphs::draw_bars(ImDrawList* dl, const std::vector<app::Rect>& bars, float scale, ImU32 color) {
  if (!(scale > 0.0f) || bars.empty()) return false;
  // Each row of pixels is covered from the common left edge to its own end, or not at all.
  long left = 0, right = 0, top = 0, bottom = 0;
  struct Span {
    long y0, y1, x1;
  };
  std::array<Span, kMaxBarPixels> spans{};
  size_t n = 0;
  for (const app::Rect& b : bars) {
    const auto [x0, x1] = covered(b.x0 * scale, b.x1 * scale, true);
    const auto [y0, y1] = covered(b.y0 * scale, b.y1 * scale, false);
    if (x1 <= x0 || y1 <= y0) continue;
    if (n == 0) left = x0, right = x1, top = y0, bottom = y1;
    if (x0 != left || n == spans.size()) return false;
    left = x0, right = std::max(right, x1), top = std::min(top, y0), bottom = std::max(bottom, y1);
    if (right - left > kMaxBarPixels || bottom - top > kMaxBarPixels) return false;
    for (size_t i = 0; i < n; ++i)
      if (y0 < spans[i].y1 && spans[i].y0 < y1) return false;  // would be blended twice
    spans[n++] = Span{y0, y1, x1};
  }
  if (n == 0) return true;  // nothing covers a pixel's centre
  const auto width = static_cast<uint32_t>(right - left), rows = static_cast<uint32_t>(bottom - top);
  // The pattern's key: its width, then each row's covered length.
  std::string key(1 + rows, '\0');
  key[0] = static_cast<char>(width);
  for (size_t i = 0; i < n; ++i)
    for (long y = spans[i].y0; y < spans[i].y1; ++y) key[static_cast<size_t>(1 + y - top)] = static_cast<char>(spans[i].x1 - left);
  auto it = impl_->bars.find(key);
  if (it == impl_->bars.end()) {
    if (impl_->full) return false;
    std::vector<uint8_t> alpha(size_t{width} * rows, 0);
    for (uint32_t y = 0; y < rows; ++y) std::fill_n(alpha.begin() + static_cast<ptrdiff_t>(y * width), static_cast<uint8_t>(key[1 + y]), 255);
    Slot s;
    if (!impl_->store(s, alpha.data(), width, rows, static_cast<ptrdiff_t>(width))) return false;
    ++shapes_rasterised;
    it = impl_->bars.emplace(std::move(key), s).first;
  }
  if (!draw_slot(dl, it->second, left, top, scale, color)) return false;
  ++shapes_drawn;
  return true;
}

bool Glyphs::draw_solid(ImDrawList* dl, float x0, float y0, float x1, float y1, ImU32 color) {
  if (impl_->pages.empty()) {
    impl_->pages.emplace_back();
    if (impl_->platform) impl_->pages.back().texture = impl_->platform->make_texture(kPageSize, kPageSize);
  }
  const uint64_t tex = impl_->pages.front().texture;
  if (!tex) return false;
  // The middle of the white block: bilinear sampling there reads white only.
  const ImVec2 uv(static_cast<float>(kWhite) * 0.5f / static_cast<float>(kPageSize),
                  static_cast<float>(kWhite) * 0.5f / static_cast<float>(kPageSize));
  dl->PushTextureID(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(tex)));
  dl->PrimReserve(6, 4);
  dl->PrimRectUV(ImVec2(x0, y0), ImVec2(x1, y1), uv, uv, color);
  dl->PopTextureID();
  return true;
}

size_t Glyphs::pages() const { return impl_->pages.size(); }
size_t Glyphs::glyph_count() const { return impl_->slots.size(); }

void Glyphs::reset() {
  hits = misses = 0;
  shapes_drawn = shapes_rasterised = 0;
  impl_->full = true;
  begin_frame(impl_->platform);
}

const std::vector<uint8_t>& Glyphs::page_pixels(size_t page) const { return impl_->pages.at(page).pixels; }

Glyphs& glyphs() {
  static Glyphs* g = new Glyphs();
  return *g;
}

}  // namespace canvas

#pragma once
// Design text drawn crisp at its real pixel size: glyphs of the embedded faces rasterised by
// FreeType at the size they appear on screen, packed into textures of our own and drawn as
// quads at the advances the layout measures (fonts::advance), so that the drawn lines, the
// hugging sizes and the layout agree at every zoom.
//
// Main thread only. Textures are made and filled through the platform; a glyph that no longer
// fits waits for the next frame, when a full cache starts again from empty.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/geometry.h"
#include "platform/platform.h"

namespace canvas {

class Glyphs {
 public:
  static constexpr uint32_t kPageSize = 1024;  // texture side, pixels
  static constexpr size_t kMaxPages = 4;
  // Larger glyphs are rasterised at this size and scaled.
  static constexpr float kMaxPixels = 192.0f;
  // Horizontal positions a glyph is rasterised at, per pixel.
  static constexpr int kPhases = 4;

  // Where a glyph lies in the cache and how it sits on the pen position.
  struct Slot {
    uint64_t texture = 0;
    int16_t x = 0, y = 0;  // in the texture
    int16_t w = 0, h = 0;  // 0 × 0 for an empty glyph (a space)
    int16_t left = 0;      // from the pen to the bitmap's left edge
    int16_t top = 0;       // from the baseline up to the bitmap's top edge
  };

  Glyphs();
  ~Glyphs();
  Glyphs(const Glyphs&) = delete;
  Glyphs& operator=(const Glyphs&) = delete;

  // Once per frame before any text, with the platform that makes and fills the textures:
  // starts again from empty when the cache ran full.
  void begin_frame(platform::Platform* platform);
  // Sends the glyphs added this frame to the textures, before the frame is rendered.
  void flush();

  // Draws one line of text with its pen starting at (x, baseline) in points: the face of
  // `weight` (else the symbol, else the mathematical face) at `size` points, `scale` pixels
  // per point. Returns the quads' total count.
  size_t draw(ImDrawList* dl, std::string_view text, uint16_t weight, float size, float scale, float x,
              float baseline, ImU32 color);

  // The screen boxes (points) of the glyphs `draw` would paint for that line, ink only.
  std::vector<ImVec4> boxes(std::string_view text, uint16_t weight, float size, float scale, float x,
                            float baseline);

  // A filled rectangle with rounded corners, (x0, y0)–(x1, y1) in points with the corner
  // radius the toolkit would draw it with (at least half a point), as one textured quad: small
  // shapes whose outline would otherwise take dozens of triangles each. Its coverage is
  // rasterised once per size, radius and position to an eighth of a pixel. False, with
  // nothing drawn, when it is larger than kMaxShapePixels or there is no room for it.
  static constexpr float kMaxShapePixels = 16.0f;
  bool draw_rounded(ImDrawList* dl, float x0, float y0, float x1, float y1, float radius, float scale, ImU32 color);

  // Bars of one colour, rectangles in points that start at the same left edge, drawn as one
  // quad of the glyph textures: the grey bars that stand for text too small to read. The pixels
  // are those the toolkit's solid rectangles would cover, a pixel being covered when its centre
  // is inside. The coverage of each distinct pattern is stored once. False, with nothing drawn,
  // when the bars reach past kMaxBarPixels, do not share their left edge, cover a pixel twice
  // or there is no room for them.
  static constexpr int kMaxBarPixels = 32;
  bool draw_bars(ImDrawList* dl, const std::vector<app::Rect>& bars, float scale, ImU32 color);

  // Where draw_rounded puts a rounded fill, (x0, y0)–(x1, y1) in points: a bitmap of `width` ×
  // `rows` pixels whose top-left corner is the pixel (left, top), and the shape within it in
  // eighths of a pixel (`place`), which is all its coverage depends on. False where
  // draw_rounded draws nothing of its own.
  struct Coverage {
    long left = 0, top = 0;
    uint32_t width = 0, rows = 0;
    std::array<int32_t, 5> place{};  // x, y, width, height and radius, in eighths of a pixel
    std::vector<uint8_t> alpha;      // filled by fill_coverage
  };
  static bool rounded_coverage(float x0, float y0, float x1, float y1, float radius, float scale, Coverage& out);
  static void fill_coverage(Coverage& c);
  // The whole pixels [first, end) whose centres lie between a and b (pixels), as the
  // rasteriser covers them with a solid shape: across (left to right) or down.
  static std::pair<long, long> covered(float a, float b, bool across);

  // A small picture of whole pixels, `width` × `rows` (each at most kMaxPicturePixels), drawn
  // with its top-left corner on the pixel (left, top) as one quad: a group of small shapes
  // blended into one picture instead of a quad each. `key` names its content: a picture
  // already stored under it is drawn again; otherwise `paint` fills the RGBA pixels (colours
  // not premultiplied, all clear at first); without `paint`, only a picture already stored is
  // drawn. False, with nothing drawn, when there is no room or nothing to paint it with.
  static constexpr uint32_t kMaxPicturePixels = 96;
  bool draw_picture(ImDrawList* dl, uint64_t key, uint32_t width, uint32_t rows, long left, long top, float scale,
                    const std::function<void(std::vector<uint8_t>& rgba)>& paint);

  // A solid rectangle, (x0, y0)–(x1, y1) in points, drawn with the texture of the glyphs (its
  // white corner) so that it can stand between glyphs without a change of texture. The pixels
  // are those of the toolkit's own solid rectangle. False, with nothing drawn, without a
  // texture.
  bool draw_solid(ImDrawList* dl, float x0, float y0, float x1, float y1, ImU32 color);

  // The slot of glyph `glyph` of face `face` at `pixels` (quantised) and sub-pixel `phase`;
  // none when the cache has no room for it this frame.
  const Slot* slot(size_t face, uint32_t glyph, float pixels, int phase);

  // Lookups answered from the cache, and glyphs rasterised, since the start.
  uint64_t hits = 0;
  uint64_t misses = 0;
  size_t pages() const;
  size_t glyph_count() const;
  // Shapes drawn by draw_rounded or draw_bars and shapes rasterised for them, since the start.
  uint64_t shapes_drawn = 0;
  uint64_t shapes_rasterised = 0;
  // Times the cache started again from empty: drawing recorded before then may name glyphs
  // that are gone (thumbnails kept as drawing key on it).
  uint64_t restarts = 0;
  // Clears the counters and the cache (the textures stay).
  void reset();
  // The pixels of a page (RGBA, kPageSize² × 4), for tests.
  const std::vector<uint8_t>& page_pixels(size_t page) const;

  // A character none of the carried faces has, in the face the system draws it with (found
  // through fontconfig): the face's index in the cache (past the carried ones), the glyph, and
  // its advance in em. None when the system has no face with it either.
  struct SystemGlyph {
    size_t face = 0;
    uint32_t glyph = 0;
    float advance = 0.0f;
  };
  std::optional<SystemGlyph> system_glyph(char32_t c, uint16_t weight);

  // The face whose glyph draws `c` in text of `weight` (an index into fonts::Faces), and the
  // glyph; none when no face has it.
  static std::optional<std::pair<size_t, uint32_t>> face_for(char32_t c, uint16_t weight);
  // The Inter face of a CSS weight: ≤ 400 Regular, ≤ 500 Medium, ≤ 600 SemiBold, else Bold.
  static size_t weight_face(uint16_t weight);
  // The size glyphs are rasterised at for `pixels`: quarter pixels, capped at kMaxPixels.
  static float quantize(float pixels);

 private:
  // Draws slot `s` with its top-left corner on device pixel (left, top); false when its texture
  // is gone.
  bool draw_slot(ImDrawList* dl, const Slot& s, long left, long top, float scale, ImU32 color);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process's cache (main thread).
Glyphs& glyphs();

}  // namespace canvas

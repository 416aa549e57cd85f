/*
 * Checks the embedded icons by sampling decoded pixels, so a wrong size, swapped colour channels
 * or a flipped image fails a comparison. The PNG and ICO tests scale the same two points of the
 * 32-unit drawing to each image and pass the colours found there to expect_color(). PNGs are
 * decoded by stb_image, while the ICO container and its bitmaps are read field by field with le().
 * The SVG is checked as text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "util/assets.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

struct Rgba {
  int r, g, b, a;
};

// A missing asset records a failure without stopping the test, and the caller gets an empty view.
// Callers that read by offset must therefore check the size first.
std::string_view icon(const char* name) {
  auto bytes = util::asset(std::string("icons/") + name);
  EXPECT_TRUE(bytes) << name;
  return bytes.value_or("");
}

// Points of the 32-unit mark: the light square's middle, the blue dot's centre, a corner.
constexpr float LIGHT[2] = {13.0f, 19.0f};
constexpr float DOT[2] = {21.07f, 10.93f};

void expect_color(Rgba got, Rgba want, const char* what) {
  EXPECT_NEAR(got.r, want.r, 2) << what;
  EXPECT_NEAR(got.g, want.g, 2) << what;
  EXPECT_NEAR(got.b, want.b, 2) << what;
  EXPECT_NEAR(got.a, want.a, 2) << what;
}

TEST(Icons, PngsDecodeWithTheirSizeAndChannels) {
  struct Case {
    const char* name;
    int size;
    int channels;
  };
  for (const Case& c : {Case{"icon-192.png", 192, 4}, Case{"icon-512.png", 512, 4}, Case{"apple-touch-icon.png", 180, 3}}) {
    std::string_view bytes = icon(c.name);
    int w = 0, h = 0, channels = 0;
    // The final 4 asks for four channels per pixel whatever the file holds, so the three-channel
    // icon can be indexed the same way and its alpha reads 255. The channels variable still
    // receives the file's own count.
    unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                  static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    ASSERT_NE(pixels, nullptr) << c.name << ": " << stbi_failure_reason();
    EXPECT_EQ(w, c.size) << c.name;
    EXPECT_EQ(h, c.size) << c.name;
    EXPECT_EQ(channels, c.channels) << c.name;
    auto at = [&](float x, float y) {
      // At 192 pixels the point (13, 19) becomes column 78, row 114, so p starts at byte (114 *
      // 192 + 78) * 4 = 87864.
      const unsigned char* p = pixels + (static_cast<int>(y / 32 * c.size) * w + static_cast<int>(x / 32 * c.size)) * 4;
      return Rgba{p[0], p[1], p[2], p[3]};
    };
    expect_color(at(LIGHT[0], LIGHT[1]), {0xF1, 0xF3, 0xF2, 255}, c.name);
    expect_color(at(DOT[0], DOT[1]), {0x4C, 0x8D, 0xFF, 255}, c.name);
    // The corner lies outside the rounded square: see-through, or the mark's dark colour
    // where the image has no alpha.
    expect_color(at(0, 0), c.channels == 4 ? Rgba{0, 0, 0, 0} : Rgba{0x16, 0x18, 0x17, 255}, c.name);
    stbi_image_free(pixels);
  }
}

// Reads n bytes, at most four, lowest first: 0x2C 0x01 gives 300. Without the cast to unsigned
// char, a byte of 0x80 or more could sign-extend over the higher bits.
uint32_t le(std::string_view b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

TEST(Icons, IcoHoldsThreeTrueColourImages) {
  std::string_view ico = icon("favicon.ico");
  ASSERT_GE(ico.size(), 6u + 3 * 16);
  EXPECT_EQ(le(ico, 0, 2), 0u);
  EXPECT_EQ(le(ico, 2, 2), 1u);  // icon, not cursor
  ASSERT_EQ(le(ico, 4, 2), 3u);
  const uint32_t sizes[] = {16, 32, 48};
  for (size_t i = 0; i < 3; ++i) {
    size_t entry = 6 + 16 * i;
    uint32_t size = sizes[i];
    EXPECT_EQ(le(ico, entry, 1), size);
    EXPECT_EQ(le(ico, entry + 1, 1), size);
    EXPECT_EQ(le(ico, entry + 6, 2), 32u);
    uint32_t length = le(ico, entry + 8, 4);
    uint32_t offset = le(ico, entry + 12, 4);
    // Fatal, because substr() throws for an offset past the end and silently shortens a length
    // that runs over it.
    ASSERT_LE(static_cast<size_t>(offset) + length, ico.size());
    std::string_view image = ico.substr(offset, length);
    // A bitmap: its header, BGRA rows bottom-up, then a 1-bit mask with rows of whole words.
    ASSERT_EQ(le(image, 0, 4), 40u);
    EXPECT_EQ(le(image, 4, 4), size);
    // The header's height counts the colour rows and the mask rows together, so a 16-pixel image
    // says 32.
    EXPECT_EQ(le(image, 8, 4), 2 * size);
    EXPECT_EQ(le(image, 14, 2), 32u);
    EXPECT_EQ(le(image, 16, 4), 0u);  // uncompressed
    // Rounds one bit per pixel up to whole 4-byte words: 4 bytes for widths 16 and 32, 8 for 48.
    // The 16-pixel image is thus 40 + 1024 + 64 = 1128 bytes.
    size_t mask_row = (size + 31) / 32 * 4;
    ASSERT_EQ(image.size(), 40 + size * size * 4 + size * mask_row);
    auto at = [&](float x, float y) {
      // Rows are stored bottom-up, so the row is flipped: at size 16, y = 19 is row 9 from the top
      // and row 6 in the file.
      size_t row = size - 1 - static_cast<size_t>(y / 32 * size);
      size_t p = 40 + (row * size + static_cast<size_t>(x / 32 * size)) * 4;
      return Rgba{static_cast<unsigned char>(image[p + 2]), static_cast<unsigned char>(image[p + 1]),
                  static_cast<unsigned char>(image[p]), static_cast<unsigned char>(image[p + 3])};
    };
    expect_color(at(LIGHT[0], LIGHT[1]), {0xF1, 0xF3, 0xF2, 255}, "light square");
    expect_color(at(DOT[0], DOT[1]), {0x4C, 0x8D, 0xFF, 255}, "dot");
    EXPECT_EQ(at(0, 0).a, 0);
  }
}

TEST(Icons, SvgIsTheMark) {
  std::string_view svg = icon("favicon.svg");
  EXPECT_EQ(svg.substr(0, 4), "<svg");
  EXPECT_NE(svg.find(R"(viewBox="0 0 32 32")"), std::string_view::npos);
  EXPECT_NE(svg.find("<title>Tarvo Canvas</title>"), std::string_view::npos);
  for (const char* part : {R"(rx="7.04" fill="#161817")", R"(x="5.86" y="10.93" width="15.21" height="15.21" rx="3.35" fill="#F1F3F2")",
                           R"(cx="21.07" cy="10.93" r="5.49")", R"(cx="21.07" cy="10.93" r="3.62" fill="#4C8DFF")"}) {
    EXPECT_NE(svg.find(part), std::string_view::npos) << part;
  }
}

}  // namespace

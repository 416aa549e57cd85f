#pragma once
// A PNG written by the screenshot renderer, read back for pixel probes.
#include <stb/stb_image.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace picture {

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  // The pixel's colour as 0xRRGGBB.
  uint32_t at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
    return (uint32_t{rgba[i]} << 16) | (uint32_t{rgba[i + 1]} << 8) | rgba[i + 2];
  }
};

// None when the file does not read as an image.
inline std::optional<Picture> load(const std::filesystem::path& p) {
  int w = 0, h = 0, n = 0;
  unsigned char* data = stbi_load(p.c_str(), &w, &h, &n, 4);
  if (!data) return std::nullopt;
  Picture pic{w, h, std::vector<uint8_t>(data, data + static_cast<size_t>(w) * static_cast<size_t>(h) * 4)};
  stbi_image_free(data);
  return pic;
}

}  // namespace picture

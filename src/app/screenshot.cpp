/*
 * Checks that a path names a picture format and writes RGBA pixels to it. Both functions
 * lower-case the extension and ask the same list, so a path that passes the early check is not
 * refused for its format later.
 */
#include "app/screenshot.h"

#include <stb/stb_image_write.h>

#include <filesystem>
#include <system_error>

#include "util/text.h"

namespace app {
namespace {

bool known_format(const std::string& ext) {
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".tga";
}

}  // namespace

std::optional<std::string> image_path_problem(const std::string& path) {
  if (known_format(util::ascii_lower(std::filesystem::path(path).extension().string()))) return std::nullopt;
  return "cannot write " + path + ": the picture's format comes from its extension, one of .png, .jpg, .jpeg, .bmp and .tga";
}

bool write_image(const std::string& path, const platform::Image& image) {
  const std::filesystem::path p(path);
  const std::string ext = util::ascii_lower(p.extension().string());
  const int w = static_cast<int>(image.width);
  const int h = static_cast<int>(image.height);
  // Four bytes a pixel: 1280 × 720 needs 3,686,400. The product is formed in size_t so that large
  // sizes do not overflow int.
  if (w <= 0 || h <= 0 || image.rgba.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * 4) return false;
  if (!known_format(ext)) return false;
  // Keeps create_directories from throwing; a folder that could not be made shows up as a failed
  // write.
  std::error_code ec;
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  const void* data = image.rgba.data();
  if (ext == ".png") return stbi_write_png(path.c_str(), w, h, 4, data, w * 4) != 0;
  if (ext == ".bmp") return stbi_write_bmp(path.c_str(), w, h, 4, data) != 0;
  if (ext == ".tga") return stbi_write_tga(path.c_str(), w, h, 4, data) != 0;
  // Just .jpg and .jpeg get this far; 92 is the JPEG quality.
  return stbi_write_jpg(path.c_str(), w, h, 4, data, 92) != 0;
}

}  // namespace app

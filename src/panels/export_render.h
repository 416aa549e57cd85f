#pragma once
// Turns the SVG the document conversions write into the bytes of an exported file: the SVG
// itself, a PNG at a scale, or a one-page PDF whose units are points. librsvg parses and
// draws, cairo encodes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace export_ui {

enum class Format : uint8_t { Png = 0, Svg = 1, Pdf = 2 };
std::string_view label(Format f);      // "PNG", "SVG", "PDF"
std::string_view extension(Format f);  // "png", "svg", "pdf"

// The most pixels a PNG may have.
inline constexpr double kMaxPixels = 400'000'000.0;

// The PNG's size in pixels for an SVG of width × height at `scale`: each rounded up, at least 1.
std::pair<uint64_t, uint64_t> png_size(float width, float height, float scale);
// The file's bytes, or the error text.
util::Result<std::vector<uint8_t>> render(std::string_view svg, float width, float height, Format format, float scale);
// Whether the SVG parses; the parser's message when it does not.
util::Status check(std::string_view svg);
// A name of at most 22 characters as it is; a longer one as its first 21 and "…".
std::string short_name(std::string_view name);
// "@{}x" for a PNG at a scale other than 1, else "".
std::string suffix(Format format, float scale);
// The scale in its shortest decimal form: 2 → "2", 1.5 → "1.5".
std::string scale_text(float scale);

}  // namespace export_ui

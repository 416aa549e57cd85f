#pragma once
// Turns the SVG the document conversions write into the bytes of an exported file: the SVG
// itself, a PNG at a scale, or a one-page PDF whose units are points. librsvg parses and
// draws, cairo encodes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

typedef struct _RsvgHandle RsvgHandle;

namespace export_ui {

enum class Format : uint8_t { Png = 0, Svg = 1, Pdf = 2 };
std::string_view label(Format f);      // "PNG", "SVG", "PDF"
std::string_view extension(Format f);  // "png", "svg", "pdf"

// The most pixels a PNG may have.
inline constexpr double kMaxPixels = 400'000'000.0;

// The fonts every PNG and PDF export draws its text with: the six faces the program carries and
// nothing else, so an exported picture looks the same on every machine and as on the canvas.
// librsvg finds fonts through fontconfig, which reads files, so the faces are written once into
// a private folder (removed when the process ends) and given to a fontconfig configuration of
// their own that never rescans; a family the database lacks ("Helvetica", "serif") ends in Inter.
struct FontDatabase {
  std::filesystem::path folder;             // private to this user (0700)
  std::vector<std::filesystem::path> files; // Inter 400, 500, 600, 700, Noto Sans Symbols 2, Noto Sans Math
  std::vector<std::string> families;        // as fontconfig read them from the files
  std::string error;                        // why the database could not be made; empty when it was
};
// The shared database, made by the first caller (while any other waits) and kept until the
// process ends.
const FontDatabase& fonts();

// A parsed SVG, ready to draw with the export fonts.
class Tree {
 public:
  explicit Tree(RsvgHandle* handle) : handle_(handle) {}
  Tree(Tree&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Tree& operator=(Tree&& other) noexcept;
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  ~Tree();
  RsvgHandle* handle() const { return handle_; }

 private:
  RsvgHandle* handle_ = nullptr;
};
// Parses SVG text from memory with no base address, so that the picture cannot pull in outside
// files; text without a font family gets "Helvetica". The parser's message when it fails.
util::Result<Tree> tree(std::string_view svg);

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

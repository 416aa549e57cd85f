// Exported PNG and PDF files draw their text with the faces the program carries, wherever they
// are made: the PDF embeds them, and poppler's picture of our PDF matches our PNG.
#include <cairo.h>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "export.h"
#include "fonts.h"
#include "panels/export_render.h"
#include "seed.h"

extern char** environ;

// fontconfig keeps the export fonts' configuration for the life of the process, in a form the
// leak checker cannot follow.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

namespace fs = std::filesystem;
using export_ui::Format;

std::string pdf_of(const std::string& svg, float w, float h) {
  auto pdf = export_ui::render(svg, w, h, Format::Pdf, 1);
  EXPECT_TRUE(pdf) << pdf.error();
  return pdf ? std::string(pdf->begin(), pdf->end()) : std::string();
}

std::string text_svg(const std::string& family_attr, const std::string& weight, const std::string& text) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"40\"><text x=\"4\" y=\"28\"" + family_attr +
         " font-size=\"20\" font-weight=\"" + weight + "\">" + text + "</text></svg>";
}

TEST(ExportFonts, TheCarriedFacesLiveInAPrivateFolder) {
  const export_ui::FontDatabase& db = export_ui::fonts();
  ASSERT_EQ(db.error, "");
  EXPECT_EQ(&db, &export_ui::fonts()) << "made once";
  struct stat st {};
  ASSERT_EQ(::stat(db.folder.c_str(), &st), 0) << db.folder;
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(db.files.size(), 6u);
  for (const fs::path& f : db.files) {
    EXPECT_EQ(f.parent_path(), db.folder);
    EXPECT_GT(fs::file_size(f), 10000u) << f;
  }
  EXPECT_EQ(db.files[0].filename(), "Inter-Regular.ttf");
  EXPECT_EQ(db.files[5].filename(), "NotoSansMath-Regular.ttf");
  // fontconfig read every file, and holds nothing else.
  ASSERT_EQ(db.families.size(), 6u);
  for (const char* family : {"Inter", "Noto Sans Symbols 2", "Noto Sans Math"})
    EXPECT_NE(std::find(db.families.begin(), db.families.end(), family), db.families.end()) << family;
}

TEST(ExportFonts, PdfTextEmbedsTheCarriedFaces) {
  const std::string ours = " font-family=\"Inter, Noto Sans Symbols 2, Noto Sans Math, Helvetica, Arial, sans-serif\"";
  struct Case {
    const char* what;
    std::string svg;
    const char* font;
  };
  const Case cases[] = {
      {"regular text", text_svg(ours, "400", "Hello, Quartz"), "Inter-Regular"},
      {"bold text", text_svg(ours, "700", "Hello, Quartz"), "Inter-Bold"},
      {"semibold text", text_svg(ours, "600", "Hello"), "Inter-SemiBold"},
      {"a chess king, which Inter lacks", text_svg(ours, "400", "\xE2\x99\x94"), "NotoSansSymbols2"},
      {"a fraktur capital, which Inter lacks", text_svg(ours, "400", "\xF0\x9D\x94\x84"), "NotoSansMath"},
      // A root without a family gets "Helvetica", which the machine's fonts never answer.
      {"text without a family", text_svg("", "400", "Hello"), "Inter-Regular"},
      {"another family of the database first", text_svg(" font-family=\"Noto Sans Math, Inter\"", "400", "Hello"), "NotoSansMath"},
      {"a family the database lacks", text_svg(" font-family=\"Times New Roman, serif\"", "400", "Hello"), "Inter-Regular"},
  };
  for (const Case& c : cases) {
    const std::string pdf = pdf_of(c.svg, 200, 40);
    EXPECT_EQ(pdf.rfind("%PDF", 0), 0u) << c.what;
    EXPECT_NE(pdf.find("/FontFile"), std::string::npos) << c.what;
    EXPECT_NE(pdf.find(std::string("+") + c.font), std::string::npos) << c.what << ": no " << c.font;
    for (const char* other : {"DejaVu", "Liberation", "Nimbus"})
      EXPECT_EQ(pdf.find(other), std::string::npos) << c.what << " uses " << other;
  }
}

// --- poppler's picture of our PDF against our PNG ---

struct Rgb {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // r, g, b
  int at(int x, int y, int c) const { return px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3 + static_cast<size_t>(c)]; }
};

// A binary PPM as pdftoppm writes it.
std::optional<Rgb> read_ppm(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Rgb out;
  in >> magic >> out.w >> out.h >> maxval;
  if (magic != "P6" || maxval != 255 || out.w <= 0 || out.h <= 0) return std::nullopt;
  in.get();
  out.px.resize(static_cast<size_t>(out.w) * static_cast<size_t>(out.h) * 3);
  in.read(reinterpret_cast<char*>(out.px.data()), static_cast<std::streamsize>(out.px.size()));
  if (!in) return std::nullopt;
  return out;
}

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length) {
  auto* in = static_cast<std::istringstream*>(closure);
  in->read(reinterpret_cast<char*>(data), length);
  return in->gcount() == static_cast<std::streamsize>(length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_READ_ERROR;
}

// Our PNG laid on white paper, as a PDF viewer shows a page.
std::optional<Rgb> png_on_white(const std::vector<uint8_t>& png) {
  std::istringstream in(std::string(png.begin(), png.end()));
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read_bytes, &in);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  Rgb out;
  out.w = cairo_image_surface_get_width(s);
  out.h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  out.px.reserve(static_cast<size_t>(out.w) * static_cast<size_t>(out.h) * 3);
  for (int y = 0; y < out.h; ++y) {
    for (int x = 0; x < out.w; ++x) {
      uint32_t p = 0;
      std::memcpy(&p, data + static_cast<ptrdiff_t>(y) * stride + x * 4, 4);
      const uint32_t a = p >> 24;
      // Premultiplied: colour plus the white showing through.
      for (int shift : {16, 8, 0}) out.px.push_back(static_cast<uint8_t>(((p >> shift) & 0xff) + (255 - a)));
    }
  }
  cairo_surface_destroy(s);
  return out;
}

// How far apart two pictures of one size are.
struct Stats {
  double mean = 0;    // the mean of each pixel's largest channel difference, in levels of 255
  double off = 0;     // the share of pixels more than 24 levels apart
  double far = 0;     // the share more than 96 levels apart
  std::string text() const {
    char b[160];
    std::snprintf(b, sizeof b, "mean %.3f levels, %.3f %% of pixels off by more than 24, %.3f %% by more than 96", mean,
                  off * 100, far * 100);
    return b;
  }
};

Stats compare(const Rgb& a, const Rgb& b) {
  size_t off = 0, far = 0;
  double total = 0;
  for (int y = 0; y < a.h; ++y) {
    for (int x = 0; x < a.w; ++x) {
      int d = 0;
      for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a.at(x, y, c) - b.at(x, y, c)));
      total += d;
      off += d > 24;
      far += d > 96;
    }
  }
  const double n = static_cast<double>(a.w) * static_cast<double>(a.h);
  return Stats{total / n, static_cast<double>(off) / n, static_cast<double>(far) / n};
}

int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::optional<export_::Svg> sample_artboard(const std::string& name) {
  const seed::Starter s = seed::starter();
  for (const model::File& f : s.workspace.files)
    for (const model::Node& n : f.nodes)
      if (n.name == name) return export_::node_svg(f, n.id);
  return std::nullopt;
}

// 日本語, which none of the carried faces has, is drawn from the machine's face for it (Noto
// Sans CJK, which setup installs), which the PDF embeds, each character in the 0.6 em the
// layout gave it.
TEST(ExportFonts, PdfTextEmbedsTheMachinesFaceForJapanese) {
  model::File f;
  f.id = "F";
  model::Node t;
  t.id = "T";
  t.kind = model::NodeKind::Text;
  t.w = 200;
  t.h = 40;
  t.text = "A\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // A日本語
  t.style.opacity = 1;
  t.style.font_size = 20;
  t.style.font_weight = 400;
  t.style.color = "#000000";
  f.nodes.push_back(t);
  const auto written = export_::node_svg(f, "T");
  ASSERT_TRUE(written.has_value());
  std::string pdf;
  {
    // cairo 1.16 loses a buffer of its own while it finishes a PDF that embeds a CFF face (Noto
    // Sans CJK is one).
#ifdef __SANITIZE_ADDRESS__
    __lsan::ScopedDisabler cairos_own;
#endif
    pdf = pdf_of(written->text, 200, 40);
  }
  EXPECT_EQ(pdf.rfind("%PDF", 0), 0u) << written->text;
  EXPECT_NE(pdf.find("+Inter-Regular"), std::string::npos) << "the A";
  EXPECT_NE(pdf.find("+NotoSansCJK"), std::string::npos) << "no face for 日本語 embedded";
  // poppler's picture of it: ink in each character's cell, past the A.
  std::string tmp = (fs::temp_directory_path() / "tarvo-pdf-XXXXXX").string();
  const fs::path dir = ::mkdtemp(tmp.data());
  std::ofstream(dir / "jp.pdf", std::ios::binary) << pdf;
  ASSERT_EQ(run({"pdftoppm", "-r", "72", "-singlefile", (dir / "jp.pdf").string(), (dir / "jp").string()}), 0);
  const auto page = read_ppm(dir / "jp.ppm");
  fs::remove_all(dir);
  ASSERT_TRUE(page.has_value());
  const float a = fonts::advance(U'A', 400, 20), cell = 0.6f * 20;
  for (int i = 0; i < 3; ++i) {
    int dark = 0;
    const int x0 = static_cast<int>(std::floor(a + cell * static_cast<float>(i)));
    const int x1 = static_cast<int>(std::ceil(a + cell * static_cast<float>(i + 1)));
    for (int y = 0; y < 26; ++y)
      for (int x = x0; x < x1; ++x) dark += page->at(x, y, 0) < 160;
    EXPECT_GT(dark, 12) << "character " << i;
  }
}

TEST(ExportFonts, PopplersPictureOfOurPdfMatchesOurPng) {
  const auto svg = sample_artboard("Desktop – Home");
  ASSERT_TRUE(svg.has_value());
  auto pdf = export_ui::render(svg->text, svg->width, svg->height, Format::Pdf, 1);
  ASSERT_TRUE(pdf) << pdf.error();
  auto png = export_ui::render(svg->text, svg->width, svg->height, Format::Png, 1);
  ASSERT_TRUE(png) << png.error();

  std::string t = (fs::temp_directory_path() / "tarvo-pdf-XXXXXX").string();
  const fs::path dir = ::mkdtemp(t.data());
  std::ofstream(dir / "home.pdf", std::ios::binary).write(reinterpret_cast<const char*>(pdf->data()), static_cast<std::streamsize>(pdf->size()));
  // 72 dpi: one PDF point, one SVG unit, one pixel of the PNG at scale 1.
  ASSERT_EQ(run({"pdftoppm", "-r", "72", "-singlefile", (dir / "home.pdf").string(), (dir / "home").string()}), 0)
      << "pdftoppm (poppler-utils) did not run";
  const auto theirs = read_ppm(dir / "home.ppm");
  const auto mine = png_on_white(*png);
  fs::remove_all(dir);
  ASSERT_TRUE(theirs.has_value());
  ASSERT_TRUE(mine.has_value());
  ASSERT_EQ(theirs->w, mine->w);
  ASSERT_EQ(theirs->h, mine->h);

  const Stats pdf_vs_png = compare(*mine, *theirs);
  // The same artboard drawn with another face: what a fallback would look like.
  std::string other = svg->text;
  // Every family list the writer emitted, whatever its quoting, gives way to Noto Sans Math alone.
  size_t swapped = 0;
  for (size_t at = 0; (at = other.find("font-family=\"Inter", at)) != std::string::npos; ++swapped) {
    const size_t end = other.find('"', at + 13);
    ASSERT_NE(end, std::string::npos);
    other.replace(at, end + 1 - at, "font-family=\"Noto Sans Math\"");
  }
  ASSERT_GT(swapped, 0u) << "the artboard names no family list to swap";
  auto other_png = export_ui::render(other, svg->width, svg->height, Format::Png, 1);
  ASSERT_TRUE(other_png) << other_png.error();
  const Stats fallback = compare(*mine, *png_on_white(*other_png));
  std::printf("pdf vs png: %s\nanother face: %s\n", pdf_vs_png.text().c_str(), fallback.text().c_str());
  // Two rasterisers smooth glyph edges a little differently and place a long line's last glyphs
  // a pixel apart, so edge pixels differ; a different face moves whole strokes. The bounds sit
  // between the two, and the other face must fall outside them.
  auto close = [](const Stats& s) { return s.mean < 2.0 && s.far < 0.01; };
  EXPECT_TRUE(close(pdf_vs_png)) << pdf_vs_png.text();
  EXPECT_FALSE(close(fallback)) << "the comparison cannot tell faces apart: " << fallback.text();
}

}  // namespace

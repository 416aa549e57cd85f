#include "panels/export_render.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

#include "fonts.h"
#include "theme/system_faces.h"
#include "util/assets.h"
#include "util/text.h"

namespace export_ui {
namespace {

// Pictures without a family of their own get the default face; any other text keeps its own.
constexpr char kStyle[] = "svg:not([font-family]){font-family:Helvetica}";

// Every family asked for ends in the carried faces, so a name the database lacks ("Helvetica",
// "Times New Roman", "sans-serif") draws with Inter and its symbol companions, never with
// whatever the machine happens to have.
constexpr char kFontRules[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <match target="pattern">
    <edit name="family" mode="append_last">
      <string>Inter</string><string>Noto Sans Symbols 2</string><string>Noto Sans Math</string>
    </edit>
  </match>
</fontconfig>
)";

// What fonts() made besides what it shows: the configuration and the font map librsvg draws
// text through. Both live until the process ends.
struct Database {
  FontDatabase shown;
  FcConfig* config = nullptr;
  PangoFontMap* map = nullptr;
};

std::filesystem::path font_folder_to_remove;

void remove_font_folder() {
  std::error_code ec;
  if (!font_folder_to_remove.empty()) std::filesystem::remove_all(font_folder_to_remove, ec);
}

// Writes `bytes` into a new file only this user may read.
util::Status write_private(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return util::err(path.string() + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = errno;
      ::close(fd);
      return util::err(path.string() + ": " + std::strerror(e));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return util::err(path.string() + ": " + std::strerror(errno));
  return {};
}

util::Status make_database(Database& db) {
  std::error_code ec;
  const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) return util::err("no temporary folder: " + ec.message());
  std::string pattern = (tmp / "tarvo-fonts-XXXXXX").string();
  // mkdtemp makes the folder 0700.
  if (::mkdtemp(pattern.data()) == nullptr) return util::err(pattern + ": " + std::strerror(errno));
  db.shown.folder = pattern;
  font_folder_to_remove = db.shown.folder;
  std::atexit(remove_font_folder);

  for (std::string_view name : fonts::kFontFiles) {
    auto data = util::asset("fonts/" + std::string(name));
    if (!data) return util::err(std::string(name) + " is not embedded");
    const std::filesystem::path file = db.shown.folder / std::string(name);
    if (auto st = write_private(file, *data); !st) return st;
    db.shown.files.push_back(file);
  }

  db.config = FcConfigCreate();
  if (db.config == nullptr) return util::err("fontconfig could not start");
  FcConfigSetRescanInterval(db.config, 0);
  if (!FcConfigParseAndLoadFromMemory(db.config, reinterpret_cast<const FcChar8*>(kFontRules), FcTrue))
    return util::err("fontconfig refused the font rules");
  for (const std::filesystem::path& file : db.shown.files) {
    if (!FcConfigAppFontAddFile(db.config, reinterpret_cast<const FcChar8*>(file.c_str())))
      return util::err(file.filename().string() + " does not read as a font");
  }
  if (FcFontSet* set = FcConfigGetFonts(db.config, FcSetApplication)) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
        db.shown.families.emplace_back(reinterpret_cast<const char*>(family));
    }
  }
  db.map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (db.map == nullptr) return util::err("pango has no FreeType font map");
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(db.map), db.config);
  return {};
}

Database& database() {
  static Database db = [] {
    Database made;
    if (auto st = make_database(made); !st) made.shown.error = "Couldn't prepare the fonts: " + st.error();
    return made;
  }();
  return db;
}

// Characters the carried faces lack (日本語) are drawn from the machine's face for them, as on
// the canvas: the first export that needs one adds that face's file (regular and bold) to the
// database; text the carried faces have still draws with them alone. Under the `drawing` lock.
void add_system_faces(Database& db, std::string_view svg) {
  static std::set<char32_t> looked_up;
  static std::set<std::string> added;
  bool changed = false;
  for (size_t i = 0; i < svg.size();) {
    if (static_cast<unsigned char>(svg[i]) < 0x80) {
      ++i;
      continue;
    }
    const char32_t c = util::utf8_next(svg, i);
    if (theme::carried(c, 400) || !looked_up.insert(c).second) continue;
    for (uint16_t weight : {uint16_t{400}, uint16_t{700}}) {
      const std::optional<theme::SystemFace> face = theme::system_face(c, weight);
      if (face && added.insert(face->file).second &&
          FcConfigAppFontAddFile(db.config, reinterpret_cast<const FcChar8*>(face->file.c_str())))
        changed = true;
    }
  }
  if (changed) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(db.map));
}

// librsvg takes the fonts for text from the calling thread's default pango font map. A font map
// is not for several threads at once, so exports draw one at a time.
std::mutex drawing;

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

util::Status draw(RsvgHandle* h, cairo_t* cr, double w, double hgt) {
  RsvgRectangle viewport{0.0, 0.0, w, hgt};
  GError* error = nullptr;
  if (!rsvg_handle_render_document(h, cr, &viewport, &error)) {
    std::string msg = error ? error->message : "The SVG could not be drawn";
    if (error) g_error_free(error);
    return util::err(msg);
  }
  return {};
}

}  // namespace

const FontDatabase& fonts() { return database().shown; }

Tree& Tree::operator=(Tree&& other) noexcept {
  if (this != &other) {
    if (handle_) g_object_unref(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

Tree::~Tree() {
  if (handle_) g_object_unref(handle_);
}

util::Result<Tree> tree(std::string_view svg) {
  GError* error = nullptr;
  RsvgHandle* h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (!h) {
    std::string msg = error ? error->message : "The SVG could not be read";
    if (error) g_error_free(error);
    return util::err(msg);
  }
  Tree parsed(h);
  rsvg_handle_set_stylesheet(h, reinterpret_cast<const guint8*>(kStyle), sizeof(kStyle) - 1, nullptr);
  return parsed;
}

std::string_view label(Format f) { return f == Format::Png ? "PNG" : f == Format::Svg ? "SVG" : "PDF"; }
std::string_view extension(Format f) { return f == Format::Png ? "png" : f == Format::Svg ? "svg" : "pdf"; }

std::pair<uint64_t, uint64_t> png_size(float width, float height, float scale) {
  auto side = [&](float v) {
    const double d = std::ceil(static_cast<double>(v) * static_cast<double>(scale) - 1e-6);
    return static_cast<uint64_t>(std::max(1.0, std::isfinite(d) ? std::min(d, 1e12) : 1.0));
  };
  return {side(width), side(height)};
}

util::Status check(std::string_view svg) {
  if (auto parsed = tree(svg); !parsed) return util::err(parsed.error());
  return {};
}

util::Result<std::vector<uint8_t>> render(std::string_view svg, float width, float height, Format format, float scale) {
  if (format == Format::Svg) return std::vector<uint8_t>(svg.begin(), svg.end());
  util::Result<Tree> parsed = tree(svg);
  if (!parsed) return util::err(parsed.error());
  Database& db = database();
  if (!db.shown.error.empty()) return util::err(db.shown.error);
  std::lock_guard<std::mutex> one_at_a_time(drawing);
  add_system_faces(db, svg);
  pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(db.map));
  RsvgHandle* h = parsed->handle();
  std::vector<uint8_t> bytes;
  if (format == Format::Png) {
    const auto [pw, ph] = png_size(width, height, scale);
    if (static_cast<double>(pw) * static_cast<double>(ph) > kMaxPixels)
      return util::err("That picture would be too big; try a smaller scale");
    // cairo's image surfaces stop at 32,767 pixels a side.
    if (pw > 32767 || ph > 32767) return util::err("Couldn't make the picture");
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pw), static_cast<int>(ph));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      return util::err("Couldn't make the picture");
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    util::Status drawn = draw(h, cr, width, height);
    cairo_destroy(cr);
    if (!drawn) {
      cairo_surface_destroy(surface);
      return util::err(drawn.error());
    }
    const cairo_status_t st = cairo_surface_write_to_png_stream(surface, append, &bytes);
    cairo_surface_destroy(surface);
    if (st != CAIRO_STATUS_SUCCESS) return util::err(cairo_status_to_string(st));
    return bytes;
  }
  // One SVG unit is one PDF point.
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &bytes, std::max(1.0f, width), std::max(1.0f, height));
  cairo_surface_set_fallback_resolution(surface, 108.0, 108.0);
  cairo_t* cr = cairo_create(surface);
  util::Status drawn = draw(h, cr, width, height);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t st = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (!drawn) return util::err(drawn.error());
  if (st != CAIRO_STATUS_SUCCESS) return util::err(cairo_status_to_string(st));
  return bytes;
}

std::string short_name(std::string_view name) {
  // Count Unicode scalar values: every byte that does not continue a sequence starts one.
  size_t chars = 0, cut = name.size();
  for (size_t i = 0; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(name[i]) & 0xc0) == 0x80) continue;
    if (chars == 21) cut = i;
    ++chars;
  }
  if (chars <= 22) return std::string(name);
  return std::string(name.substr(0, cut)) + "…";
}

std::string scale_text(float scale) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(scale));
  return buf;
}

std::string suffix(Format format, float scale) {
  if (format != Format::Png || scale == 1.0f) return "";
  return "@" + scale_text(scale) + "x";
}

}  // namespace export_ui

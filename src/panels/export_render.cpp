#include "panels/export_render.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstdio>

namespace export_ui {
namespace {

// Pictures without a family of their own get the default face; any other text keeps its own.
constexpr char kStyle[] = "svg:not([font-family]){font-family:Helvetica}";

struct Handle {
  RsvgHandle* h = nullptr;
  ~Handle() {
    if (h) g_object_unref(h);
  }
};

// Parses from memory with no base address, so the picture cannot pull in outside files.
util::Result<Handle*> parse(std::string_view svg, Handle& out) {
  GError* error = nullptr;
  out.h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (!out.h) {
    std::string msg = error ? error->message : "The SVG could not be read";
    if (error) g_error_free(error);
    return util::err(msg);
  }
  rsvg_handle_set_stylesheet(out.h, reinterpret_cast<const guint8*>(kStyle), sizeof(kStyle) - 1, nullptr);
  return &out;
}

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
  Handle handle;
  if (auto p = parse(svg, handle); !p) return util::err(p.error());
  return {};
}

util::Result<std::vector<uint8_t>> render(std::string_view svg, float width, float height, Format format, float scale) {
  if (format == Format::Svg) return std::vector<uint8_t>(svg.begin(), svg.end());
  Handle handle;
  if (auto p = parse(svg, handle); !p) return util::err(p.error());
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
    util::Status drawn = draw(handle.h, cr, width, height);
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
  util::Status drawn = draw(handle.h, cr, width, height);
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

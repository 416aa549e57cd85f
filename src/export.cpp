/*
 * Turns a node tree into SVG text by appending markup to one string while walking the tree depth
 * first. Node positions are relative to the parent, so the walk adds them up and writes absolute
 * coordinates, with no transforms. The public functions choose the starting offset that moves the
 * drawing to the origin, let Emitter write the body, then wrap it in a sized root element. Text is
 * broken and measured by the fonts module, so its lines fall where the layout put them. The output
 * string and the clip counter belong to the caller and are shared through the whole walk.
 */
#include "export.h"

#include <cmath>

#include "fonts.h"
#include "html/export.h"
#include "html/index.h"
#include "util/color.h"
#include "util/number.h"
#include "util/text.h"

namespace export_ {
namespace {

using model::NodeKind;

std::string num(float v) { return util::f32_text(v); }

// The value goes in unescaped, so it must hold no double quote or markup. The leading space lets
// calls be chained straight after a tag name.
std::string attr(std::string_view name, const std::string& value) {
  return " " + std::string(name) + "=\"" + value + "\"";
}

// The carried faces first, then what most machines have. Each name goes through css_family: a
// bare "Noto Sans Symbols 2" is not CSS, and renderers then drop the whole list.
std::string font_family() {
  std::string out;
  for (std::string_view name : {"Inter", "Noto Sans Symbols 2", "Noto Sans Math", "Helvetica", "Arial"}) {
    out += html::css_family(name) + ", ";
  }
  return out + "sans-serif";
}

const std::string& font_family_attr() {
  static const std::string value = attr("font-family", font_family());
  return value;
}

// Whether a carried face draws `c` in text of `weight`, as the layout measures it (control
// characters draw nothing anywhere).
bool carried(char32_t c, uint16_t weight) {
  if (c <= 31 || (c >= 127 && c <= 159)) return true;
  const fonts::Faces& f = fonts::faces();
  // These limits must stay equal to main_face in fonts.cpp: 400 is Regular, 401 Medium, 601 Bold.
  // If they drift apart, a character could count as carried here while the layout measured it at
  // 0.6 em.
  const size_t main = weight < 401   ? fonts::kInterRegular
                      : weight < 501 ? fonts::kInterMedium
                      : weight < 601 ? fonts::kInterSemiBold
                                     : fonts::kInterBold;
  return f.faces[main].glyph(c) || f.faces[fonts::kNotoSansSymbols2].glyph(c) || f.faces[fonts::kNotoSansMath].glyph(c);
}

// ASCII bytes are passed over without a font lookup, on the assumption that the faces cover them.
// For the rest, utf8_next itself moves i past the character.
bool has_uncarried(std::string_view text, uint16_t weight) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    if (!carried(util::utf8_next(text, i), weight)) return true;
  }
  return false;
}

// Characters a face draws a whole em wide: the Hangul, CJK, kana, fullwidth and emoji blocks.
bool wide(char32_t c) {
  // Both ends of a range are included. The fullwidth block stops at U+FF60 because the halfwidth
  // forms start at U+FF61.
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Keeps references to the output and the counter, so both must outlive it. One instance can write
// several roots in turn, reusing the child index.
class Emitter {
 public:
  Emitter(const model::File& file, std::string& out, uint32_t& clip) : index_(file), out_(out), clip_(clip) {}

  void node(const model::Node& n, float ox, float oy, int depth) {
    // A hidden node takes its whole subtree with it. The depth limit bounds the recursion, and
    // anything deeper is left out.
    if (!n.visible || depth > html::kMaxWriteDepth) return;
    const auto& s = n.style;
    const float X = ox + n.x;
    const float Y = oy + n.y;
    const float W = n.w;
    const float H = n.h;
    out_ += "<g";
    // Set on the group, so the node and its descendants fade as one picture and overlapping
    // children don't show through each other.
    if (s.opacity < 1.0f) out_ += attr("opacity", util::fixed_text(s.opacity, 3));
    out_ += ">";
    // Caps the radius at half the shorter side: a 100 by 40 box with radius 30 gets 20.
    const float R = std::fmin(s.radius, std::fmin(W, H) / 2.0f);
    std::string stroke;
    float sw = 0.0f;
    // A stroke needs both a width and a colour. Otherwise sw stays 0 and the shape is not inset
    // for it.
    if (s.stroke_width > 0.0f && s.stroke) {
      stroke = fill_attr("stroke", *s.stroke) + attr("stroke-width", num(s.stroke_width));
      sw = s.stroke_width;
    }
    // Written before the children, since later SVG elements paint over earlier ones.
    shape(n, X, Y, W, H, R, sw, stroke);

    const auto& children = index_.children(n.id);
    if (!children.empty()) {
      const bool artboard = n.kind == NodeKind::Artboard;
      if (artboard) {
        // Ids must be unique in the document, so the counter runs on across nested artboards and
        // sibling roots: c1, c2 and so on.
        std::string id = "c" + std::to_string(++clip_);
        out_ += "<clipPath id=\"" + id + "\"><rect" + attr("x", num(X)) + attr("y", num(Y)) + attr("width", num(W)) +
                attr("height", num(H)) + attr("rx", num(R)) + "/></clipPath><g clip-path=\"url(#" + id + ")\">";
      }
      // The path holds the nodes now being written, from the root down. A child already on it is
      // skipped, which stops a parent cycle from recursing.
      path_.push(n.id);
      for (const model::Node* c : children) {
        if (!path_.contains(c->id)) node(*c, X, Y, depth + 1);
      }
      path_.pop();
      if (artboard) out_ += "</g>";
    }
    out_ += "</g>";
  }

 private:
  void shape(const model::Node& n, float X, float Y, float W, float H, float R, float sw, const std::string& stroke) {
    const auto& s = n.style;
    switch (n.kind) {
      case NodeKind::Artboard:
      case NodeKind::Frame:
      case NodeKind::Rect: {
        // Nothing to paint, so no element, but node still goes on to the children.
        if (!s.fill && stroke.empty()) return;
        // "none" has to be spelled out, because SVG fills a shape black when the attribute is
        // absent.
        std::string fill = s.fill ? fill_attr("fill", *s.fill) : attr("fill", "none");
        // SVG centres a stroke on the outline, so the rectangle is inset by half the stroke to
        // keep the outer edge on the node's box. With X 10, W 100 and sw 4, x is 12 and the width
        // 96, and the stroke reaches from 10 to 110. The clamps avoid negative sizes when the
        // stroke is wider than the box.
        out_ += "<rect" + attr("x", num(X + sw / 2.0f)) + attr("y", num(Y + sw / 2.0f)) +
                attr("width", num(std::fmax(W - sw, 0.0f))) + attr("height", num(std::fmax(H - sw, 0.0f))) +
                attr("rx", num(std::fmax(R - sw / 2.0f, 0.0f))) + fill + stroke + "/>";
        return;
      }
      case NodeKind::Ellipse: {
        std::string fill = s.fill ? fill_attr("fill", *s.fill) : attr("fill", "none");
        out_ += "<ellipse" + attr("cx", num(X + W / 2.0f)) + attr("cy", num(Y + H / 2.0f)) +
                attr("rx", num((W - sw) / 2.0f)) + attr("ry", num((H - sw) / 2.0f)) + fill + stroke + "/>";
        return;
      }
      case NodeKind::Image: {
        // No picture data is written: an image becomes a filled box, grey without a fill of its
        // own, crossed by two diagonals.
        out_ += "<rect" + attr("x", num(X)) + attr("y", num(Y)) + attr("width", num(W)) + attr("height", num(H)) +
                attr("rx", num(R)) + fill_attr("fill", s.fill ? *s.fill : "#e4e4e7") + stroke + "/>";
        out_ += "<path d=\"M" + num(X) + " " + num(Y) + "L" + num(X + W) + " " + num(Y + H) + "M" + num(X + W) +
                " " + num(Y) + "L" + num(X) + " " + num(Y + H) + "\" stroke=\"#c4c4c8\" stroke-width=\"1\"/>";
        return;
      }
      case NodeKind::Text:
        text(n, X, Y, W);
        return;
    }
  }

  // Writes one element per wrapped line, because plain SVG text does not wrap by itself.
  void text(const model::Node& n, float X, float Y, float W) {
    const auto& s = n.style;
    auto [color, alpha] = paint(s.color);
    std::string fo = alpha < 1.0f ? attr("fill-opacity", util::fixed_text(alpha, 3)) : "";
    std::string anchor = "start";
    float x = X;
    // x is the point the anchor refers to: with X 10 and W 100 it is 10 for start, 60 for centre
    // and 110 for end.
    if (s.text_align == model::Align::Center) {
      anchor = "middle";
      x = X + W / 2.0f;
    } else if (s.text_align == model::Align::End) {
      anchor = "end";
      x = X + W;
    }
    const float fs = s.font_size;
    const float lh = 1.3f * fs;
    auto lines = fonts::wrap_lines(n.text, W, s.font_weight, fs);
    for (size_t i = 0; i < lines.size(); ++i) {
      float baseline = static_cast<float>(i) * lh;
      baseline = baseline + Y;
      baseline = baseline + lh / 2.0f;
      baseline = baseline + 0.35f * fs;
      if (has_uncarried(lines[i], s.font_weight)) {
        // Gets X and W rather than x, as it works out the alignment itself from the measured
        // width.
        placed_line(lines[i], s, X, W, baseline, color, fo);
        continue;
      }
      // Without xml:space, runs of spaces inside the line would collapse and its width would no
      // longer match the layout.
      out_ += "<text" + attr("x", num(x)) + attr("y", util::fixed_text(baseline, 2)) +
              font_family_attr() + attr("font-size", num(fs)) +
              attr("font-weight", std::to_string(s.font_weight)) + attr("fill", color) + fo +
              attr("text-anchor", anchor) + " xml:space=\"preserve\">" + util::escape_html(lines[i]) + "</text>";
    }
  }

  // A line with characters that none of the carried faces has. A renderer would draw them from
  // whatever face its machine has, at that face's width, where the layout gave each 0.6 em on
  // every machine: so each run of carried characters, and each other character, is placed
  // where the layout puts it. A wide character (CJK: a whole em) is drawn at 0.6 of the size,
  // filling its room, and raised to stay centred on the line, as the canvas draws it.
  void placed_line(const std::string& line, const model::Style& s, float X, float W, float baseline,
                   const std::string& color, const std::string& fo) {
    const float fs = s.font_size;
    // Measured with the same advances that move the pen below, so an end-aligned line finishes at
    // X + W.
    const float width = fonts::text_width(line, s.font_weight, fs);
    float pen = X;
    if (s.text_align == model::Align::Center) pen = X + (W - width) / 2.0f;
    if (s.text_align == model::Align::End) pen = X + W - width;
    const std::string y = util::fixed_text(baseline, 2);
    out_ += "<text" + attr("y", y) + font_family_attr() + attr("font-size", num(fs)) +
            attr("font-weight", std::to_string(s.font_weight)) + attr("fill", color) + fo +
            attr("text-anchor", "start") + " xml:space=\"preserve\">";
    std::string run;
    float run_x = pen;
    // Writes the collected run at the place where it began. It does nothing when empty, so
    // neighbouring uncarried characters leave no empty tspans.
    auto flush = [&] {
      if (!run.empty()) out_ += "<tspan" + attr("x", num(run_x)) + attr("y", y) + ">" + util::escape_html(run) + "</tspan>";
      run.clear();
    };
    for (size_t at = 0; at < line.size();) {
      const size_t from = at;
      const char32_t c = util::utf8_next(line, at);
      const std::string_view text(line.data() + from, at - from);
      if (carried(c, s.font_weight)) {
        if (run.empty()) run_x = pen;
        run += text;
      } else {
        // The pending run must go out first, to keep the characters in reading order.
        flush();
        // At size 20, a wide character is drawn at size 12 and raised by 3.04, and the pen then
        // moves on by 12.
        out_ += "<tspan" + attr("x", num(pen));
        // A tspan's y holds for the text after it too: each says its own.
        if (wide(c))
          out_ += attr("y", util::fixed_text(baseline - 0.38f * 0.4f * fs, 2)) + attr("font-size", num(0.6f * fs));
        else
          out_ += attr("y", y);
        out_ += ">" + util::escape_html(std::string(text)) + "</tspan>";
      }
      // Moves by the layout's width in both branches, so the next run starts in the right place
      // whatever face the renderer used.
      pen = pen + fonts::advance(c, s.font_weight, fs);
    }
    // Writes the run left over when the line ends in carried characters.
    flush();
    out_ += "</text>";
  }

  html::NodeIndex index_;
  html::Path path_;
  std::string& out_;
  uint32_t& clip_;
};

// Sizes are at least 1, because a viewBox with a zero side disables rendering. The returned width
// and height are these clamped values.
Svg document(const std::string& body, float w, float h) {
  const float W = std::fmax(w, 1.0f);
  const float H = std::fmax(h, 1.0f);
  Svg svg;
  svg.text = "<svg xmlns=\"http://www.w3.org/2000/svg\"" + attr("width", num(W)) + attr("height", num(H)) +
             attr("viewBox", "0 0 " + num(W) + " " + num(H)) + ">" + body + "</svg>\n";
  svg.width = W;
  svg.height = H;
  return svg;
}

}  // namespace

std::pair<std::string, float> paint(std::string_view color) {
  auto c = util::parse_hex(color);
  if (!c) return {"#000000", 1.0f};
  // The alpha is returned apart from the colour, so the hex text is made from an opaque copy. An
  // alpha of 128 gives 128 / 255, about 0.502.
  util::Rgba opaque = *c;
  opaque.a = 255;
  return {util::to_hex(opaque), static_cast<float>(c->a) / 255.0f};
}

std::string fill_attr(std::string_view name, std::string_view color) {
  auto [hex, alpha] = paint(color);
  std::string out = attr(name, hex);
  if (alpha < 1.0f) out += attr(std::string(name) + "-opacity", util::fixed_text(alpha, 3));
  return out;
}

// Builds a new child index on every call. Calls that add to one document must pass the same clip
// counter, or ids repeat.
void emit(const model::File& file, const model::Node& node, std::string& out, uint32_t& clip, float ox, float oy) {
  Emitter(file, out, clip).node(node, ox, oy, 0);
}

std::optional<Svg> node_svg(const model::File& file, std::string_view node_id) {
  const model::Node* n = file.node(node_id);
  if (!n) return std::nullopt;
  std::string body;
  uint32_t clip = 0;
  // The negated position cancels the one node adds: a node at x 40 starts from -40 and lands on 0.
  emit(file, *n, body, clip, -n->x, -n->y);
  return document(body, n->w, n->h);
}

std::optional<Svg> page_svg(const model::File& file, std::string_view page_id) {
  const std::vector<const model::Node*> roots = file.roots_on(page_id);
  if (roots.empty()) return std::nullopt;
  // The infinities make the first root set all four bounds. Roots at x -50 (width 100) and x 200
  // (width 80) span -50 to 280: the page is 330 wide and they are drawn at 0 and 250.
  float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  for (const model::Node* n : roots) {
    min_x = std::fmin(min_x, n->x);
    min_y = std::fmin(min_y, n->y);
    max_x = std::fmax(max_x, n->x + n->w);
    max_y = std::fmax(max_y, n->y + n->h);
  }
  std::string body;
  uint32_t clip = 0;
  Emitter emitter(file, body, clip);
  for (const model::Node* n : roots) emitter.node(*n, -min_x, -min_y, 0);
  return document(body, max_x - min_x, max_y - min_y);
}

// Works on bytes, yet leaves other UTF-8 text whole, since the replaced characters are ASCII and
// never occur inside a multi-byte sequence.
std::string safe_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    switch (c) {
      case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        c = '-';
        break;
      default:
        break;
    }
  }
  std::string trimmed(util::trim(out));
  // An empty or blank name becomes "export", while "///" stays as "---".
  return trimmed.empty() ? "export" : trimmed;
}

}  // namespace export_

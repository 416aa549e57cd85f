/*
 * Builds design nodes in layers, later ones overriding earlier ones: the defaults of base_node,
 * then font and colour from the tag or the parent, then sizing from the parent's layout, then the
 * inline declarations. to_nodes does this for each sibling and calls itself with the finished
 * frame as the next parent, so children inherit what the frame's own CSS set. apply_one holds the
 * handling of each property; apply_css runs it on the real node, reads_css on a throwaway one.
 * Lengths go through px.
 */
#include "html/import.h"

#include <cfloat>
#include <cmath>

#include "util/color.h"
#include "util/ids.h"
#include "util/number.h"
#include "util/text.h"

namespace html {
namespace {

using model::Align;
using model::Layout;
using model::Node;
using model::NodeKind;

// A finite decimal as a 32-bit float; values beyond the float range give nothing.
std::optional<float> decimal_f32(std::string_view s) {
  auto d = util::parse_decimal(s);
  // The range is tested while the value is still a double, because converting a double beyond the
  // float range is undefined behaviour.
  if (!d || std::fabs(*d) > static_cast<double>(FLT_MAX)) return std::nullopt;
  return static_cast<float>(*d);
}

// Returns views into s, not copies, so s must outlive the result. No empty word appears: " 1px
// solid " gives "1px" and "solid".
std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    char32_t cp = util::utf8_next(s, j);
    if (util::is_white_space(cp)) {
      i = j;
      continue;
    }
    size_t start = i;
    while (i < s.size()) {
      j = i;
      cp = util::utf8_next(s, j);
      if (util::is_white_space(cp)) break;
      i = j;
    }
    out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::optional<uint16_t> font_weight_number(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    // Tested after each digit: v enters a step at 65535 or less, so v * 10 + 9 is at most 655359
    // and cannot overflow 32 bits.
    if (v > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(v);
}

bool has_property(const Declarations& d, std::string_view name) {
  for (const auto& [k, v] : d) {
    if (k == name) return true;
  }
  return false;
}

std::string default_name(std::string_view tag) {
  static const std::pair<std::string_view, std::string_view> kNames[] = {
      {"a", "Link"},       {"p", "Paragraph"}, {"ul", "List"},     {"ol", "List"},        {"li", "Item"},
      {"h1", "Heading"},   {"h2", "Heading"},  {"h3", "Heading"},  {"h4", "Heading"},     {"h5", "Heading"},
      {"h6", "Heading"},   {"nav", "Nav"},     {"form", "Form"},   {"input", "Input"},    {"header", "Header"},
      {"footer", "Footer"}, {"button", "Button"}, {"section", "Section"},
  };
  for (const auto& [t, n] : kNames) {
    if (t == tag) return std::string(n);
  }
  return "Frame";
}

struct Font {
  std::optional<float> size;  // none: the parent's
  std::optional<uint16_t> weight;
};

// "a" gives a weight but no size: below a parent of 32 and 700, a link keeps 32 and gets 400. A
// tag not listed takes both from the parent.
Font tag_font(std::string_view tag) {
  static const std::pair<std::string_view, Font> kFonts[] = {
      {"a", {std::nullopt, 400}}, {"b", {16.0f, 700}},     {"p", {16.0f, 400}},     {"h1", {40.0f, 700}},
      {"h2", {32.0f, 700}},      {"h3", {24.0f, 600}},     {"h4", {20.0f, 600}},    {"h5", {16.0f, 600}},
      {"h6", {14.0f, 600}},      {"li", {16.0f, 400}},     {"label", {16.0f, 400}}, {"small", {13.0f, 400}},
      {"button", {15.0f, 600}},  {"strong", {16.0f, 700}},
  };
  for (const auto& [t, f] : kFonts) {
    if (t == tag) return f;
  }
  return {};
}

// What a parent passes on to the nodes made below it.
struct Context {
  std::string id;
  Layout layout;
  float base_width;
  std::string color;
  float font_size;
  uint16_t font_weight;
  Align text_align;
};

// Text nodes size to their content, across the parent in a column.
void hug(Node& n, Layout parent_layout) {
  n.style.hug_height = true;
  if (parent_layout == Layout::Column) {
    n.style.fill_width = true;
  } else {
    n.style.hug_width = true;
  }
}

std::string trimmed_inner_text(const HNode& el) { return std::string(util::trim(el.inner_text())); }

}  // namespace

// Reads the first word only, so "8px 16px" gives 8. A bare number counts as pixels and a rem as 16
// of them: "0.75rem" gives 12. Empty or unreadable text gives nothing.
std::optional<float> px(std::string_view text) {
  auto words = split_words(text);
  if (words.empty()) return std::nullopt;
  std::string_view word = words[0];
  std::string_view num = word;
  while (num.ends_with("px")) num.remove_suffix(2);
  while (num.ends_with("rem")) num.remove_suffix(3);
  auto v = decimal_f32(num);
  if (!v) return std::nullopt;
  float r = *v;
  if (word.ends_with("rem")) r *= 16.0f;
  // A number within the float range can still overflow when multiplied by 16.
  if (!std::isfinite(r)) return std::nullopt;
  return r;
}

Node base_node(NodeKind kind, std::optional<std::string> parent, std::string name, std::string tag) {
  Node n;
  n.id = util::new_id();
  n.parent = std::move(parent);
  n.kind = kind;
  n.name = std::move(name);
  n.x = 0.0f;
  n.y = 0.0f;
  n.w = 100.0f;
  n.h = 40.0f;
  n.visible = true;
  n.locked = false;
  n.tag = std::move(tag);
  auto& s = n.style;
  s.color = "#111111";
  s.fill.reset();
  s.stroke.reset();
  s.stroke_width = 0.0f;
  s.radius = 0.0f;
  s.opacity = 1.0f;
  s.font_size = 16.0f;
  s.font_weight = 400;
  s.gap = 0.0f;
  s.padding = 0.0f;
  s.text_align = Align::Start;
  s.layout = Layout::Free;
  s.align_items = Align::Start;
  s.fill_width = s.hug_width = s.hug_height = s.absolute = false;
  return n;
}

namespace {

// Applies one declaration; false when the property is one it knows and the value does not read
// (some properties then take their default, as the import always has).
bool apply_one(Node& node, std::string_view prop, std::string_view raw, float base_width, float& noted_h) {
  auto& s = node.style;
  std::string_view value = raw;
  while (value.ends_with("!important")) value.remove_suffix(10);
  value = util::trim(value);
  auto len = px(value);
  // A property that takes a plain length into one field.
  auto take = [&len](float& field) {
    if (len) field = *len;
    return len.has_value();
  };
  if (prop == "top") return take(node.y);
  if (prop == "left") return take(node.x);
  if (prop == "width") {
    // Tested before other percentages: full width becomes the fill flag and leaves node.w alone,
    // while "50%" with a base of 800 sets w to 400. An explicit number clears both flags, or the
    // fill or hug given by the parent's layout would stay set.
    if (value == "100%") {
      s.fill_width = true;
      s.hug_width = false;
    } else if (value.ends_with("%") && decimal_f32(value.substr(0, value.size() - 1))) {
      float w = *decimal_f32(value.substr(0, value.size() - 1)) * base_width / 100.0f;
      if (!std::isfinite(w)) return false;
      node.w = w;
      s.fill_width = s.hug_width = false;
    } else if (value == "auto" || value == "fit-content") {
      s.fill_width = false;
      s.hug_width = true;
    } else if (len) {
      node.w = *len;
      s.fill_width = s.hug_width = false;
    } else {
      return false;
    }
    return true;
  }
  if (prop == "height") {
    if (value == "auto" || value == "fit-content") {
      s.hug_height = true;
    } else if (len) {
      node.h = *len;
      noted_h = *len;
      s.hug_height = false;
    } else {
      return false;
    }
    return true;
  }
  if (prop == "min-height") {
    // Compared with the last declared height, or the starting one, not with node.h, which an
    // earlier min-height may have raised: height 50, min-height 80, then min-height 60 ends at 60.
    if (len) node.h = noted_h >= *len ? noted_h : *len;
    return len.has_value();
  }
  if (prop == "gap") return take(s.gap);
  if (prop == "padding") return take(s.padding);
  if (prop == "font-size") return take(s.font_size);
  if (prop == "font-weight") {
    if (value == "bold" || value == "bolder") {
      s.font_weight = 700;
    } else if (value == "normal") {
      s.font_weight = 400;
    } else if (value == "lighter") {
      s.font_weight = 300;
    } else if (auto w = font_weight_number(value)) {
      s.font_weight = *w;
    } else {
      return false;
    }
    return true;
  }
  if (prop == "color") {
    auto c = util::normalize_color(value);
    if (c) s.color = *c;
    return c.has_value();
  }
  if (prop == "background" || prop == "background-color") {
    auto words = split_words(value);
    std::optional<std::string> c;
    // The last word is tried first, which finds the colour in "no-repeat #fff"; the whole value is
    // the fallback for a colour written with spaces in it. If neither reads, the earlier fill
    // stays.
    if (!words.empty()) c = util::normalize_color(words.back());
    if (!c) c = util::normalize_color(value);
    if (c) s.fill = *c;
    return c.has_value();
  }
  if (prop == "border") {
    if (value == "0" || value == "none") {
      s.stroke.reset();
      s.stroke_width = 0.0f;
    } else {
      auto words = split_words(value);
      std::optional<float> width = words.empty() ? std::nullopt : px(words[0]);
      // A value other than "0" or "none" gives a border, with defaults for what does not read:
      // "2px solid #333" gives 2 and that colour, "solid" gives 1 and #d4d4d8.
      s.stroke_width = width ? *width : 1.0f;
      std::optional<std::string> c;
      for (size_t k = words.size(); k-- > 0 && !c;) c = util::normalize_color(words[k]);
      s.stroke = c ? *c : std::string("#d4d4d8");
    }
    return true;
  }
  if (prop == "border-color") {
    auto c = util::normalize_color(value);
    if (c) {
      s.stroke = *c;
    } else {
      // Unlike color, an unreadable value here removes the earlier stroke.
      s.stroke.reset();
    }
    return c.has_value();
  }
  if (prop == "border-width") {
    s.stroke_width = len ? *len : 1.0f;
    return len.has_value();
  }
  if (prop == "border-radius") {
    if (len) {
      s.radius = *len;
    } else if (value == "50%") {
      s.radius = 9999.0f;
    } else {
      return false;
    }
    return true;
  }
  if (prop == "opacity") {
    auto o = decimal_f32(value);
    s.opacity = o ? *o : 1.0f;
    return o.has_value();
  }
  if (prop == "display") {
    // A Column is kept, so "flex-direction: column" holds whether it comes before or after
    // "display: flex". Frames start as Column in to_nodes, so this line alone does not turn them
    // into rows; to_nodes does that itself.
    if ((value == "flex" || value == "inline-flex") && s.layout != Layout::Column) s.layout = Layout::Row;
  } else if (prop == "flex-direction") {
    s.layout = value.starts_with("column") ? Layout::Column : Layout::Row;
  } else if (prop == "flex" || prop == "flex-grow") {
    if (value.starts_with("1")) s.fill_width = true;
  } else if (prop == "position") {
    s.absolute = value == "absolute";
  } else if (prop == "text-align") {
    s.text_align = value == "center"                   ? Align::Center
                   : (value == "end" || value == "right") ? Align::End
                                                         : Align::Start;
  } else if (prop == "align-items") {
    s.align_items = value == "center"                         ? Align::Center
                    : (value == "end" || value == "flex-end") ? Align::End
                                                              : Align::Start;
  }
  // Reached by unknown properties and by the keyword ones above, which have no failing value.
  return true;
}

}  // namespace

void apply_css(Node& node, const Declarations& declarations, float base_width) {
  // Starts from the height the node already has, so min-height 20 on a node of 40 keeps 40. A
  // declaration that does not read does not stop the later ones.
  float noted_h = node.h;
  for (const auto& [prop, raw] : declarations) apply_one(node, prop, raw, base_width, noted_h);
}

bool reads_css(std::string_view property, std::string_view value, float base_width) {
  Node scratch;
  float noted_h = 0.0f;
  return apply_one(scratch, property, value, base_width, noted_h);
}

void to_nodes(const std::vector<HNode>& elements, const Node& parent, std::vector<Node>& out) {
  // Padding counts on both sides: 400 wide with padding 24 leaves 352, so a child of "50%" gets
  // 176. With padding 60 on a width of 100 the result would be -20, and 1 is used instead.
  float inner = parent.w - 2.0f * parent.style.padding;
  // Copies what the loop needs, so parent is not read once out starts to grow, even if it is an
  // element of out.
  const Context ctx{parent.id,
                    parent.style.layout,
                    inner >= 1.0f ? inner : 1.0f,
                    parent.style.color,
                    parent.style.font_size,
                    parent.style.font_weight,
                    parent.style.text_align};
  for (const HNode& el : elements) {
    if (el.tag == "#text") {
      std::string_view text = util::trim(el.text);
      if (text.empty()) continue;
      Node n = base_node(NodeKind::Text, ctx.id, "Text", "span");
      n.text = std::string(text);
      n.style.color = ctx.color;
      n.style.font_size = ctx.font_size;
      n.style.font_weight = ctx.font_weight;
      n.style.text_align = ctx.text_align;
      hug(n, ctx.layout);
      out.push_back(std::move(n));
      continue;
    }
    Declarations decls;
    if (const std::string* style = el.attr("style")) decls = parse_css(*style);
    std::string name;
    // The first attribute present wins, even when its value is empty.
    if (const std::string* v = el.attr("data-name")) {
      name = *v;
    } else if (const std::string* a = el.attr("aria-label")) {
      name = *a;
    } else if (const std::string* i = el.attr("id")) {
      name = *i;
    } else {
      name = default_name(el.tag);
    }

    if (el.tag == "hr") {
      Node n = base_node(NodeKind::Rect, ctx.id, "Divider", "hr");
      n.h = 1.0f;
      n.style.fill = "#e4e4e7";
      n.style.fill_width = ctx.layout != Layout::Row;
      apply_css(n, decls, ctx.base_width);
      out.push_back(std::move(n));
      continue;
    }
    if (el.tag == "img" || el.tag == "svg") {
      Node n = base_node(NodeKind::Image, ctx.id, std::move(name), "img");
      const std::string* alt = el.attr("alt");
      n.text = alt ? *alt : "Image";
      std::optional<float> w, h;
      if (const std::string* a = el.attr("width")) w = px(*a);
      if (const std::string* a = el.attr("height")) h = px(*a);
      n.w = w ? *w : 160.0f;
      n.h = h ? *h : 120.0f;
      n.style.fill = "#e4e4e7";
      apply_css(n, decls, ctx.base_width);
      // Without a declared width, only flex or flex-grow can have set the fill flag; below a Free
      // parent it is taken back.
      if (ctx.layout == Layout::Free && !has_property(decls, "width")) n.style.fill_width = false;
      out.push_back(std::move(n));
      continue;
    }

    const Form form = form_of(el);
    const bool box = form.box;
    const bool flex = form.flex;
    Font font = tag_font(el.tag);
    auto inherit = [&](Node& n) {
      n.style.color = ctx.color;
      n.style.text_align = ctx.text_align;
      n.style.font_size = font.size ? *font.size : ctx.font_size;
      n.style.font_weight = font.weight ? *font.weight : ctx.font_weight;
    };
    const bool text_only = el.text_only();

    // Inline children are merged into one text here, so their own tags and styles do not appear in
    // the result. An element without children is not text-only and goes on to become a frame.
    if (text_only && !box) {
      Node n = base_node(NodeKind::Text, ctx.id, std::move(name), el.tag);
      n.text = trimmed_inner_text(el);
      inherit(n);
      hug(n, ctx.layout);
      apply_css(n, decls, ctx.base_width);
      out.push_back(std::move(n));
      continue;
    }

    Node frame = base_node(NodeKind::Frame, ctx.id, std::move(name), el.tag);
    inherit(frame);
    frame.style.layout = Layout::Column;
    frame.style.hug_height = true;
    switch (ctx.layout) {
      case Layout::Column: frame.style.fill_width = true; break;
      case Layout::Row: frame.style.hug_width = true; break;
      case Layout::Free: frame.w = ctx.base_width; break;
    }
    // Placed after the switch to undo its fill: links and buttons hug their content whatever the
    // parent's layout, unless their CSS says otherwise.
    if (el.tag == "a" || el.tag == "button") {
      frame.style.layout = Layout::Row;
      frame.style.align_items = Align::Center;
      frame.style.fill_width = false;
      frame.style.hug_width = true;
    }
    // Needed because "display: flex" does not replace a Column in apply_one; a declared
    // flex-direction is left to apply_css.
    if (flex && !has_property(decls, "flex-direction")) frame.style.layout = Layout::Row;
    apply_css(frame, decls, ctx.base_width);
    // A copy goes into out, since the frame is still needed as parent below and a reference into
    // out would dangle once the vector reallocates.
    out.push_back(frame);

    if (el.children.empty()) continue;
    size_t element_children = 0;
    for (const HNode& c : el.children) {
      if (c.tag != "#text") ++element_children;
    }
    // A text-only box normally gets one label. A flex box with two or more child elements keeps
    // them apart as separate items: two spans with text give two nodes, text plus one span gives
    // one label.
    if (!text_only || (flex && element_children >= 2)) {
      to_nodes(el.children, frame, out);
      continue;
    }
    Node label = base_node(NodeKind::Text, frame.id, "Label", "span");
    label.text = trimmed_inner_text(el);
    // Read from the frame after its CSS, so a color or font-size declared there reaches the text.
    label.style.color = frame.style.color;
    label.style.font_size = frame.style.font_size;
    label.style.font_weight = frame.style.font_weight;
    label.style.text_align = frame.style.text_align;
    hug(label, frame.style.layout);
    out.push_back(std::move(label));
  }
}

}  // namespace html

/*
 * Turns design nodes into indented HTML whose look comes from inline styles. A recursive writer
 * looks a node up by id, asks for its finished style attribute, picks an element for its kind and
 * descends into the children of containers. Output is appended to one string passed down the
 * recursion, and the depth argument drives both the indentation and the cut-off. The page export
 * runs the same writer over each root node inside a fixed document shell, while the single-node
 * export starts it at the depth the caller gives.
 */
#include "html/export.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "html/index.h"
#include "util/color.h"
#include "util/number.h"
#include "util/text.h"

namespace html {
namespace {

using model::Layout;
using model::Node;
using model::NodeKind;

std::string num(float v) { return util::f32_text(v); }

// Collects the declarations in order, then joins them with semicolons and escapes the result once,
// so callers put it between double quotes as it is. Order matters where a property can appear
// twice, since the later declaration wins.
std::string style_text(const Node& n, const NodeIndex& index) {
  const auto& s = n.style;
  std::vector<std::string> d;
  const Node* parent = n.parent ? index.find(*n.parent) : nullptr;
  bool positioned = false;
  bool filled = false;
  // A root ignores its x and y and is laid out by whatever surrounds it.
  if (!parent) {
    d.push_back("position:relative");
  } else if (parent->style.layout == Layout::Free || s.absolute) {
    d.push_back("position:absolute");
    d.push_back("left:" + num(n.x) + "px");
    d.push_back("top:" + num(n.y) + "px");
    positioned = true;
  } else if (s.fill_width) {
    d.push_back(parent->style.layout == Layout::Row ? "flex:1" : "width:100%");
    filled = true;
  }
  // Images keep explicit sizes even when set to hug, because they are written with an empty src
  // and have no natural size to shrink to.
  if (!filled && !(s.hug_width && n.kind != NodeKind::Image)) d.push_back("width:" + num(n.w) + "px");
  if (!(s.hug_height && n.kind != NodeKind::Image)) d.push_back("height:" + num(n.h) + "px");
  if (n.kind == NodeKind::Artboard || n.kind == NodeKind::Frame) {
    if (s.layout == Layout::Free) {
      // Children of a free layout are placed with left and top, so their container must be
      // positioned; one that is already absolute is.
      if (!positioned) d.push_back("position:relative");
    } else {
      d.push_back(s.layout == Layout::Row ? "display:flex;flex-direction:row" : "display:flex;flex-direction:column");
      switch (s.align_items) {
        case model::Align::Start: d.push_back("align-items:flex-start"); break;
        case model::Align::Center: d.push_back("align-items:center"); break;
        case model::Align::End: d.push_back("align-items:flex-end"); break;
      }
    }
    if (s.gap > 0.0f) d.push_back("gap:" + num(s.gap) + "px");
    if (s.padding > 0.0f) d.push_back("padding:" + num(s.padding) + "px");
    // Width and height include padding and border: a 200px frame with 16px padding stays 200px
    // wide and leaves 168px for its content.
    d.push_back("box-sizing:border-box");
  }
  if (s.fill) d.push_back("background:" + util::css_color(*s.fill));
  if (s.stroke_width > 0.0f && s.stroke) {
    d.push_back("border:" + num(s.stroke_width) + "px solid " + util::css_color(*s.stroke));
  }
  if (n.kind == NodeKind::Ellipse) {
    d.push_back("border-radius:50%");
  } else if (s.radius > 0.0f) {
    d.push_back("border-radius:" + num(s.radius) + "px");
  }
  if (s.opacity < 1.0f) d.push_back("opacity:" + num(s.opacity));
  if (n.kind == NodeKind::Artboard || n.kind == NodeKind::Frame || n.kind == NodeKind::Text) {
    d.push_back("color:" + util::css_color(s.color));
    d.push_back("font-size:" + num(s.font_size) + "px");
    if (s.font_weight != 400) d.push_back("font-weight:" + std::to_string(s.font_weight));
    if (s.text_align == model::Align::Center) d.push_back("text-align:center");
    if (s.text_align == model::Align::End) d.push_back("text-align:right");
  }
  if (n.kind == NodeKind::Text) d.push_back("line-height:1.3;margin:0;white-space:pre-wrap");
  // Must come after the flex declarations above, or display:flex would win and the hidden node
  // would show.
  if (!n.visible) d.push_back("display:none");
  std::string joined;
  for (size_t i = 0; i < d.size(); ++i) {
    if (i) joined += ';';
    joined += d[i];
  }
  return util::escape_html(joined);
}

class Writer {
 public:
  Writer(const model::File& file, bool ids) : index_(file), ids_(ids) {}

  void node(std::string_view id, int depth, std::string& out) {
    if (depth > kMaxWriteDepth) return;
    const Node* n = index_.find(id);
    if (!n) return;
    std::string indent(static_cast<size_t>(depth) * 2, ' ');
    std::string attrs;
    if (ids_) {
      attrs = " data-node=\"" + util::escape_html(n->id) + "\" data-name=\"" + util::escape_html(n->name) + "\"";
    }
    std::string style = style_text(*n, index_);
    switch (n->kind) {
      case NodeKind::Artboard:
      case NodeKind::Frame: {
        std::string tag = n->kind == NodeKind::Artboard ? "div" : export_tag(*n);
        out += indent + "<" + tag + attrs + " style=\"" + style + "\">\n";
        // Holds the ids of the containers now being written. A child already among them is
        // skipped, so a parent loop ends instead of recursing; each push needs its pop before
        // siblings are written.
        path_.push(n->id);
        for (const Node* c : index_.children(n->id)) {
          if (!path_.contains(c->id)) node(c->id, depth + 1, out);
        }
        path_.pop();
        out += indent + "</" + tag + ">\n";
        break;
      }
      case NodeKind::Text: {
        std::string tag = export_tag(*n);
        // Text and closing tag stay on the same line because pre-wrap would display any added line
        // break or indent.
        out += indent + "<" + tag + attrs + " style=\"" + style + "\">" + util::escape_html(n->text) + "</" + tag +
               ">\n";
        break;
      }
      case NodeKind::Rect:
      case NodeKind::Ellipse:
        out += indent + "<div" + attrs + " style=\"" + style + "\"></div>\n";
        break;
      case NodeKind::Image:
        // The style is never empty here, as an image always gets a height, so the appended
        // declaration can begin with a semicolon.
        out += indent + "<img" + attrs + " alt=\"" + util::escape_html(n->text) + "\" style=\"" + style +
               ";object-fit:cover\" src=\"\" />\n";
        break;
    }
  }

 private:
  NodeIndex index_;
  Path path_;
  bool ids_;
};

}  // namespace

// The result goes into the markup unescaped, so a node's own tag is used only on an exact,
// case-sensitive match with this list.
std::string export_tag(const Node& node) {
  static constexpr std::string_view kTags[] = {"a",  "p",    "div",    "nav",    "section", "ul",    "li",  "h1",
                                               "h2", "h3",   "h4",     "h5",     "h6",      "main",  "form", "header",
                                               "footer", "button", "span", "label", "small", "strong"};
  for (std::string_view t : kTags) {
    if (node.tag == t) return node.tag;
  }
  return node.kind == NodeKind::Text ? "p" : "div";
}

std::string css_family(std::string_view name) {
  // Bytes from 0x80 up count as letters, which lets UTF-8 names stay bare; the unsigned parameter
  // keeps them valid for isalpha.
  auto name_start = [](unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; };
  auto name_char = [&](unsigned char c) { return name_start(c) || std::isdigit(c) || c == '-'; };
  auto identifier = [&](std::string_view word) {
    if (word.empty()) return false;
    size_t i = 0;
    // A leading hyphen needs a letter, underscore or second hyphen after it: "-a" and "--a" pass,
    // "-" and "-2" do not.
    if (word[0] == '-') {
      if (word.size() < 2 || !(name_start(word[1]) || word[1] == '-')) return false;
      i = 2;
    } else if (!name_start(word[0])) {
      return false;
    }
    for (; i < word.size(); ++i) {
      if (!name_char(word[i])) return false;
    }
    return true;
  };
  bool bare = !name.empty();
  size_t start = 0;
  // Running up to and including the size makes a trailing space yield an empty word, which fails
  // and forces quotes, as a double space does. After the last word, start becomes size + 1 and the
  // loop ends.
  while (bare && start <= name.size()) {
    const size_t end = std::min(name.find(' ', start), name.size());
    bare = identifier(name.substr(start, end - start));
    start = end + 1;
  }
  if (bare) return std::string(name);
  std::string out = "'";
  for (char c : name) {
    if (c == '\'' || c == '\\') out += '\\';
    if (c == '\n') {
      // A raw newline would end the CSS string. The space closes the hex escape, so a following
      // letter such as "b" is not read as part of it.
      out += "\\a ";
      continue;
    }
    out += c;
  }
  return out + "'";
}

std::string export_(const model::File& file, std::string_view node_id, bool ids, int depth) {
  std::string out;
  Writer(file, ids).node(node_id, depth, out);
  return out;
}

std::string export_page(const model::File& file) {
  std::string out =
      "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + util::escape_html(file.name) +
      "</title>\n<style>body{margin:0;padding:40px;background:#f4f4f5;font-family:" + css_family("Inter") +
      ",system-ui,sans-serif;"
      "display:flex;gap:40px;align-items:flex-start;flex-wrap:wrap}</style>\n</head>\n<body>\n";
  Writer writer(file, false);
  for (const Node& n : file.nodes) {
    // Nodes with a parent are reached through it, so only roots start a subtree, in file order.
    if (n.parent) continue;
    out += "<!-- Artboard: " + util::escape_html(n.name) + " -->\n";
    writer.node(n.id, 1, out);
  }
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace html

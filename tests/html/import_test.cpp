/*
 * Checks the way from HTML text to model nodes: html::parse reads the text, html::to_nodes appends
 * the nodes it builds below a given parent, and apply_css turns style declarations into node
 * fields. The parent matters throughout, because its layout decides whether children fill, hug or
 * get a fixed width, and its look is passed down to text. Most tests are tables of input and
 * expected result. The last ones import a million nested tags and hold the reader's running node
 * count against what an import really makes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "html/import.h"
#include "util/number.h"

namespace {

using model::Align;
using model::Layout;
using model::Node;
using model::NodeKind;

// Colour, size and weight differ on purpose from the defaults in BaseNodeDefaults (#111111, 16,
// 400). A result of 18/500 therefore shows a value taken from the parent, while 16/400 shows one
// that was not.
Node column_parent() {
  Node p = html::base_node(NodeKind::Artboard, std::nullopt, "Board", "");
  p.w = 400.0f;
  p.style.layout = Layout::Column;
  p.style.color = "#222222";
  p.style.font_size = 18.0f;
  p.style.font_weight = 500;
  return p;
}

// One line per node, indented by depth below the parent: kind, name, tag, then what the
// kind makes interesting (text with font for texts, layout for frames) and the sizing flags.
std::string describe(const std::vector<Node>& nodes, const Node& parent) {
  std::string out;
  for (const Node& n : nodes) {
    int depth = 0;
    // Climbs from the node's parent to the given parent, counting the steps. A direct child needs
    // none and is not indented; its own child needs one and gets two spaces.
    for (std::string id = n.parent.value_or(""); id != parent.id; ++depth) {
      const Node* up = nullptr;
      for (const Node& m : nodes) {
        if (m.id == id) up = &m;
      }
      // A parent id that is neither the given parent nor in the list ends the walk. The message
      // replaces the whole description, so the comparison fails with the name of the node at
      // fault.
      if (!up) return "broken parent link of " + n.name;
      id = up->parent.value_or("");
    }
    out += std::string(depth * 2, ' ') + std::string(model::variant_name(n.kind)) + " \"" + n.name + "\" <" +
           n.tag + ">";
    if (n.kind == NodeKind::Text || n.kind == NodeKind::Image) out += " '" + n.text + "'";
    if (n.kind == NodeKind::Text) {
      out += " " + util::f32_text(n.style.font_size) + "/" + std::to_string(n.style.font_weight);
    }
    if (n.kind == NodeKind::Frame) out += " " + std::string(model::variant_name(n.style.layout));
    if (n.style.fill_width) out += " fill_w";
    if (n.style.hug_width) out += " hug_w";
    if (n.style.hug_height) out += " hug_h";
    out += "\n";
  }
  return out;
}

// Nodes come out with a parent before its children and siblings in document order, which the tests
// use when they index the result. Their ids are new on each import, so they are looked up by
// position or name.
std::vector<Node> import(std::string_view text, const Node& parent) {
  std::vector<Node> out;
  html::to_nodes(html::parse(text), parent, out);
  return out;
}

// An element holding just text becomes one Text node. Once it has box styles such as padding, it
// becomes a Frame with the text in a child named "Label". Inline children are merged into the
// text, as in "one two", unless a flex layout or a block beside them makes them nodes of their
// own.
TEST(HtmlImport, ElementsToNodes) {
  // For names, data-name wins over id, and an aria-label wins over id even when it is empty, which
  // leaves the section with an empty name. Without these the tag gives a name such as "Heading" or
  // plain "Frame". The link at 18/400 takes its size from the parent but not its weight of 500.
  const std::pair<const char*, const char*> cases[] = {
      {"<h1>Hello</h1>", "Text \"Heading\" <h1> 'Hello' 40/700 fill_w hug_h\n"},
      {"<p>one <b>two</b></p>", "Text \"Paragraph\" <p> 'one two' 16/400 fill_w hug_h\n"},
      {"  hello \n", "Text \"Text\" <span> 'hello' 18/500 fill_w hug_h\n"},
      {"<button>Go</button>", "Text \"Button\" <button> 'Go' 15/600 fill_w hug_h\n"},
      {"<button style=\"padding:8px;background:#ff0000\">Go</button>",
       "Frame \"Button\" <button> Row hug_w hug_h\n"
       "  Text \"Label\" <span> 'Go' 15/600 hug_w hug_h\n"},
      {"<div><h2>Title</h2>Some text <b>bold</b></div>",
       "Frame \"Frame\" <div> Column fill_w hug_h\n"
       "  Text \"Heading\" <h2> 'Title' 32/700 fill_w hug_h\n"
       "  Text \"Text\" <span> 'Some text' 18/500 fill_w hug_h\n"
       "  Text \"Frame\" <b> 'bold' 16/700 fill_w hug_h\n"},
      {"<div style=\"display:flex;gap:8px\"><span>a</span> <span>b</span></div>",
       "Frame \"Frame\" <div> Row fill_w hug_h\n"
       "  Text \"Frame\" <span> 'a' 18/500 hug_w hug_h\n"
       "  Text \"Frame\" <span> 'b' 18/500 hug_w hug_h\n"},
      {"<div style=\"display:flex\"><span>a</span></div>",
       "Frame \"Frame\" <div> Row fill_w hug_h\n"
       "  Text \"Label\" <span> 'a' 18/500 hug_w hug_h\n"},
      {"<div style=\"display:flex;flex-direction:column\"><span>a</span><span>b</span></div>",
       "Frame \"Frame\" <div> Column fill_w hug_h\n"
       "  Text \"Frame\" <span> 'a' 18/500 fill_w hug_h\n"
       "  Text \"Frame\" <span> 'b' 18/500 fill_w hug_h\n"},
      {"<div></div>", "Frame \"Frame\" <div> Column fill_w hug_h\n"},
      {"<img alt=\"Logo\" width=\"48\" height=\"48\">", "Image \"Frame\" <img> 'Logo'\n"},
      {"<svg width=\"24\"><path d=\"M0 0\"/></svg>", "Image \"Frame\" <img> 'Image'\n"},
      {"<hr data-name=\"Rule\">", "Rect \"Divider\" <hr> fill_w\n"},
      {"<a href=\"#\" data-name=\"Cta\" id=\"x\">Sign up</a>", "Text \"Cta\" <a> 'Sign up' 18/400 fill_w hug_h\n"},
      {"<ul><li>One</li><li id=\"second\">Two</li></ul>",
       "Frame \"List\" <ul> Column fill_w hug_h\n"
       "  Text \"Item\" <li> 'One' 16/400 fill_w hug_h\n"
       "  Text \"second\" <li> 'Two' 16/400 fill_w hug_h\n"},
      {"<section aria-label=\"\" id=\"x\"></section>", "Frame \"\" <section> Column fill_w hug_h\n"},
      {"<p><b></b></p>",
       "Frame \"Paragraph\" <p> Column fill_w hug_h\n"
       "  Frame \"Frame\" <b> Column fill_w hug_h\n"},
      {"<a href=\"/x\">Go <img src=\"a.png\"></a>",
       "Frame \"Link\" <a> Row hug_w hug_h\n"
       "  Text \"Text\" <span> 'Go' 18/400 hug_w hug_h\n"
       "  Image \"Frame\" <img> 'Image'\n"},
      {"<nav><form><input type=\"text\"></form></nav><header></header><footer></footer>",
       "Frame \"Nav\" <nav> Column fill_w hug_h\n"
       "  Frame \"Form\" <form> Column fill_w hug_h\n"
       "    Frame \"Input\" <input> Column fill_w hug_h\n"
       "Frame \"Header\" <header> Column fill_w hug_h\n"
       "Frame \"Footer\" <footer> Column fill_w hug_h\n"},
      {"<small>s</small><strong>t</strong><h6>u</h6><label>v</label>",
       "Text \"Frame\" <small> 's' 13/400 fill_w hug_h\n"
       "Text \"Frame\" <strong> 't' 16/700 fill_w hug_h\n"
       "Text \"Heading\" <h6> 'u' 14/600 fill_w hug_h\n"
       "Text \"Frame\" <label> 'v' 16/400 fill_w hug_h\n"},
  };
  // In this column children fill the width and hug the height. The same span inside a flex row
  // hugs its width, so the flags in the table follow the nearest parent rather than the tag.
  Node parent = column_parent();
  for (const auto& [in, expected] : cases) EXPECT_EQ(describe(import(in, parent), parent), expected) << in;
}

TEST(HtmlImport, NodesCarryParentLookAndFreshIds) {
  Node parent = column_parent();
  parent.style.text_align = Align::Center;
  // The div has neither colour nor alignment of its own, so the centre alignment and #222222 found
  // on the paragraphs have passed through it from the parent.
  auto nodes = import("<div style=\"padding:10px;background:#00FF00\"><p>x</p><p>y</p></div>", parent);
  ASSERT_EQ(nodes.size(), 3u);
  const Node& frame = nodes[0];
  EXPECT_EQ(frame.parent, parent.id);
  EXPECT_EQ(frame.style.padding, 10.0f);
  EXPECT_EQ(frame.style.fill, "#00ff00");
  EXPECT_EQ(frame.style.color, "#222222");
  EXPECT_EQ(frame.style.text_align, Align::Center);
  EXPECT_EQ(nodes[1].parent, frame.id);
  EXPECT_EQ(nodes[1].style.color, "#222222");
  EXPECT_EQ(nodes[1].style.text_align, Align::Center);
  EXPECT_NE(nodes[1].id, nodes[2].id);
  EXPECT_EQ(nodes[1].id.size(), 26u);
  EXPECT_TRUE(nodes[1].visible);
  EXPECT_EQ(nodes[1].x, 0.0f);
  // The importer leaves the page empty.
  EXPECT_EQ(nodes[1].page, "");
}

TEST(HtmlImport, SizesByParentLayout) {
  Node free = column_parent();
  free.style.layout = Layout::Free;
  free.w = 500.0f;
  // Padding counts on both sides, so the inner width is 500 - 2 * 20 = 460. Under a free parent
  // the div gets that as a number instead of the fill flag, since there is no layout to stretch
  // it.
  free.style.padding = 20.0f;
  // The image without sizes falls back to 160 by 120 with a grey fill. The width and height
  // attributes are accepted with or without "px". The rule is 1 high and keeps the fill flag even
  // under a free parent.
  auto nodes = import("<div></div><img><img width=\"48\" height=\"30px\"><hr>", free);
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0].w, 460.0f);
  EXPECT_FALSE(nodes[0].style.fill_width);
  EXPECT_EQ(nodes[1].w, 160.0f);
  EXPECT_EQ(nodes[1].h, 120.0f);
  EXPECT_EQ(nodes[1].style.fill, "#e4e4e7");
  EXPECT_EQ(nodes[2].w, 48.0f);
  EXPECT_EQ(nodes[2].h, 30.0f);
  EXPECT_EQ(nodes[3].h, 1.0f);
  EXPECT_TRUE(nodes[3].style.fill_width);

  Node row = free;
  row.style.layout = Layout::Row;
  // In a row the div hugs, and its width of 100 is just the default of a new node. The rule loses
  // its fill flag here, unlike under the free parent above.
  auto in_row = import("<div></div><hr><p>t</p>", row);
  EXPECT_TRUE(in_row[0].style.hug_width);
  EXPECT_EQ(in_row[0].w, 100.0f);
  EXPECT_FALSE(in_row[1].style.fill_width);
  EXPECT_TRUE(in_row[2].style.hug_width);

  // Percentages refer to the parent's inner width, at least 1.
  Node narrow = free;
  // With the padding of 20 still set, the inner width would be 10 - 40 = -30. It is raised to 1,
  // so 50% gives 0.5 rather than a negative width.
  narrow.w = 10.0f;
  auto pct = import("<div style=\"width:50%\"></div>", narrow);
  EXPECT_EQ(pct[0].w, 0.5f);
}

TEST(HtmlImport, Lengths) {
  // Reads the leading number and takes px, rem or no unit; one rem is 16, so 1.5rem is 24.
  // Whatever follows the px is ignored, as in "2px solid". Results must fit a float: 1e39 does
  // not, and 1e38rem fails only after the multiplication by 16. Percentages and em give nothing,
  // because they need a size this function does not have.
  const std::pair<const char*, std::optional<float>> cases[] = {
      {"12px", 12.0f},      {"12", 12.0f},         {"1.5rem", 24.0f},     {"2px solid", 2.0f},
      {"  7px  ", 7.0f},    {"+3px", 3.0f},        {"-16px", -16.0f},     {"3pxpx", 3.0f},
      {".5", 0.5f},         {"1e2px", 100.0f},     {"auto", std::nullopt}, {"50%", std::nullopt},
      {"1em", std::nullopt}, {"", std::nullopt},   {"px", std::nullopt},  {"1e39px", std::nullopt},
      {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e38rem", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(html::px(in), out) << in;
}

TEST(HtmlImport, ParseCss) {
  // Names are trimmed and lowercased while values keep their case. The first colon splits, so
  // "a:b:c" has the value "b:c". A part with no colon or no name is dropped, but an empty value
  // stays. Both colours are kept in order, leaving it to apply_css to settle repeats.
  html::Declarations expected{{"color", "Red"}, {"width", ""}, {"a", "b:c"}, {"color", "blue"}};
  EXPECT_EQ(html::parse_css(" Color : Red ; ; novalue ; width:; :y; a:b:c;COLOR:blue"), expected);
  EXPECT_TRUE(html::parse_css("").empty());
}

TEST(HtmlImport, ApplyCss) {
  struct Case {
    const char* css;
    // Makes the expected changes on a fresh copy of the start node. An empty body means that the
    // CSS must leave the node exactly as it was.
    std::function<void(Node&)> expect;
  };
  // A later declaration usually wins, but an unreadable one differs by property: a bad radius
  // keeps the earlier 12, whereas a bad opacity goes back to 1 and a bad border colour clears the
  // stroke. For min-height the last one counts, and it can only raise the height: with height 10,
  // then 50 and 20, the result is max(10, 20) = 20. The border shorthand takes its width from the
  // first word, so "solid blue 3px" gives 1.
  const Case cases[] = {
      {"width:50%", [](Node& n) { n.w = 200.0f; }},
      {"width:100%", [](Node& n) { n.style.fill_width = true; }},
      {"width:auto", [](Node& n) { n.style.hug_width = true; }},
      {"width:fit-content;width:120px", [](Node& n) { n.w = 120.0f; }},
      {"width:1e39px;top:inf;left:nan", [](Node&) {}},
      {"height:auto", [](Node& n) { n.style.hug_height = true; }},
      {"height:auto;height:64px", [](Node& n) { n.h = 64.0f; }},
      {"min-height:100px", [](Node& n) { n.h = 100.0f; }},
      {"min-height:20px", [](Node&) {}},
      {"height:10px;min-height:5px", [](Node& n) { n.h = 10.0f; }},
      {"height:10px;min-height:50px;min-height:20px", [](Node& n) { n.h = 20.0f; }},
      {"top:12px;left:1.5rem", [](Node& n) { n.y = 12.0f; n.x = 24.0f; }},
      {"gap:8px;padding:1.5rem", [](Node& n) { n.style.gap = 8.0f; n.style.padding = 24.0f; }},
      {"padding:8px 16px;font-size:20px", [](Node& n) { n.style.padding = 8.0f; n.style.font_size = 20.0f; }},
      {"font-weight:650", [](Node& n) { n.style.font_weight = 650; }},
      {"font-weight:+700", [](Node& n) { n.style.font_weight = 700; }},
      {"font-weight:heavy;font-weight:65536;font-weight:-1;font-weight:+", [](Node&) {}},
      {"font-weight:bolder", [](Node& n) { n.style.font_weight = 700; }},
      {"font-weight:lighter", [](Node& n) { n.style.font_weight = 300; }},
      {"font-weight:bold;font-weight:normal", [](Node& n) { n.style.font_weight = 400; }},
      {"color:#FF0000 !important", [](Node& n) { n.style.color = "#ff0000"; }},
      {"color:rgb(0, 0, 255)!important!important", [](Node& n) { n.style.color = "#0000ff"; }},
      {"color:nonsense", [](Node&) {}},
      {"background:url(x.png) center #00FF00", [](Node& n) { n.style.fill = "#00ff00"; }},
      {"background-color:rgb(1, 2, 3)", [](Node& n) { n.style.fill = "#010203"; }},
      {"background:none", [](Node& n) { n.style.fill = "#00000000"; }},
      {"background:url(x.png)", [](Node&) {}},
      {"border:1px solid", [](Node& n) { n.style.stroke_width = 1.0f; n.style.stroke = "#d4d4d8"; }},
      {"border:2px dashed red", [](Node& n) { n.style.stroke_width = 2.0f; n.style.stroke = "#ef4444"; }},
      {"border:solid blue 3px", [](Node& n) { n.style.stroke_width = 1.0f; n.style.stroke = "#3b82f6"; }},
      {"border:1px solid red;border:none", [](Node& n) { n.style.stroke_width = 0.0f; }},
      {"border:0px", [](Node& n) { n.style.stroke_width = 0.0f; n.style.stroke = "#d4d4d8"; }},
      {"border-color:#abc", [](Node& n) { n.style.stroke = "#aabbcc"; }},
      {"border:1px solid red;border-color:bogus", [](Node& n) { n.style.stroke_width = 1.0f; }},
      {"border-width:thick", [](Node& n) { n.style.stroke_width = 1.0f; }},
      {"border-width:4px", [](Node& n) { n.style.stroke_width = 4.0f; }},
      {"border-radius:50%", [](Node& n) { n.style.radius = 9999.0f; }},
      {"border-radius:12px;border-radius:25%", [](Node& n) { n.style.radius = 12.0f; }},
      {"opacity:0.4", [](Node& n) { n.style.opacity = 0.4f; }},
      {"opacity:2", [](Node& n) { n.style.opacity = 2.0f; }},
      {"opacity:0.4;opacity:50%", [](Node&) {}},
      {"opacity:0.4;opacity:1e39", [](Node&) {}},
      {"opacity:0.4;opacity:nan", [](Node&) {}},
      {"display:flex", [](Node& n) { n.style.layout = Layout::Row; }},
      {"display:inline-flex;display:block", [](Node& n) { n.style.layout = Layout::Row; }},
      {"flex-direction:column;display:flex", [](Node& n) { n.style.layout = Layout::Column; }},
      {"display:flex;flex-direction:column", [](Node& n) { n.style.layout = Layout::Column; }},
      {"flex-direction:row-reverse", [](Node& n) { n.style.layout = Layout::Row; }},
      {"flex:1 1 auto", [](Node& n) { n.style.fill_width = true; }},
      {"flex-grow:0;flex:2", [](Node&) {}},
      {"position:absolute", [](Node& n) { n.style.absolute = true; }},
      {"position:absolute;position:relative", [](Node&) {}},
      {"text-align:right", [](Node& n) { n.style.text_align = Align::End; }},
      {"text-align:center;text-align:left", [](Node&) {}},
      {"align-items:flex-end", [](Node& n) { n.style.align_items = Align::End; }},
      {"align-items:center", [](Node& n) { n.style.align_items = Align::Center; }},
      {"WIDTH:10px", [](Node& n) { n.w = 10.0f; }},
      {"unknown:1px", [](Node&) {}},
      // A row packs its children from its start: the node model has no alignment along the
      // layout direction, so justify-content has nothing to set and leaves the node alone.
      {"display:flex;justify-content:center", [](Node& n) { n.style.layout = Layout::Row; }},
      {"justify-content:space-between;justify-content:flex-end", [](Node&) {}},
  };
  // One start node is copied for both sides, so they share an id and any difference comes from the
  // CSS. Its default height of 40 is why min-height:20px changes nothing and min-height:100px
  // does.
  const Node start = html::base_node(NodeKind::Frame, std::nullopt, "F", "div");
  for (const auto& c : cases) {
    Node got = start;
    // The last argument is the width that percentages refer to, which makes width:50% come out as
    // 200.
    html::apply_css(got, html::parse_css(c.css), 400.0f);
    Node expected = start;
    c.expect(expected);
    // Compares whole nodes, so a declaration that also touches a field it should not fails here
    // too.
    EXPECT_EQ(got, expected) << c.css;
  }
}

TEST(HtmlImport, BaseNodeDefaults) {
  // Other tests lean on these numbers, among them the width of 100 for a hugging div in a row and
  // the start node of ApplyCss. A changed default shows up there as well.
  Node n = html::base_node(NodeKind::Text, std::string("P"), "Name", "p");
  EXPECT_EQ(n.parent, "P");
  EXPECT_EQ(n.w, 100.0f);
  EXPECT_EQ(n.h, 40.0f);
  EXPECT_EQ(n.style.color, "#111111");
  EXPECT_EQ(n.style.opacity, 1.0f);
  EXPECT_EQ(n.style.font_size, 16.0f);
  EXPECT_EQ(n.style.font_weight, 400);
  EXPECT_EQ(n.style.layout, Layout::Free);
  EXPECT_FALSE(n.style.fill.has_value());
}

TEST(HtmlImport, MillionDeepInputImports) {
  const size_t n = 1000000;
  std::string text;
  // The tags are never closed, so the end of the text has to close whatever is open. Code that
  // recursed once per tag would risk running out of stack at this size.
  for (size_t i = 0; i < n; ++i) text += "<b>";
  text += "x";
  Node parent = column_parent();
  auto nodes = import(text, parent);
  // One frame per nested level, then one empty frame for each start tag read as void and
  // the text.
  ASSERT_EQ(nodes.size(), n + 1);
  EXPECT_EQ(nodes.back().text, "x");
}

// The reader counts, as it reads, the nodes the import builds: a text run is part of its
// element, a text element with a box is a frame and its label, an image is one node whatever it
// holds. A cap at that count refuses exactly the texts that make more.
TEST(HtmlImport, TheReaderCountsWhatTheImportMakes) {
  std::string deep;
  // 300 unclosed levels, to compare the counts on deep nesting as well as on the short texts
  // below.
  for (int i = 0; i < 300; ++i) deep += "<div>";
  deep += "x";
  // The texts mix cases where counting tags would give a wrong number: inline elements merged into
  // a text or split up by a block inside them, non-breaking spaces, an svg with content, skipped
  // scripts and comments, unclosed tags and stray closing tags.
  const std::string texts[] = {
      "<p>x</p>",
      "<section><h1>a</h1><p>b</p></section>",
      "<i></i>",
      "<div style=\"padding:4px\">x</div>",
      "<div style=\"display:flex\"><b>x</b><i>y</i></div>",
      "<div style=\"display:flex;padding:2px\">a<b>b</b></div>",
      "<div style=\"display:flex\"><br><br></div>",
      "<p><b>x</b><i>y</i></p>",
      "<p><b>x<div>y</div></b>z</p>",
      "<span><b><i>deep<div>block</div></i></b></span>",
      "<span><b><i>deep</i></b></span><em><hr></em>",
      "<hr><img src=x><svg><g><p>x</p></g></svg>",
      "<br>",
      "<p>&nbsp;</p>",
      "<div>&nbsp;<p>x</p>  &nbsp; </div>",
      "<ul><li>a</li><li>b <b>c</b></li></ul>",
      "<button>Go</button>",
      "<a href=x style=\"padding:2px\">Go</a>",
      "<div><b></b>x</div>",
      "<div><b/>x</div>",
      "loose text <b>and</b> more",
      "<div><p>a",
      "<div><!-- c --><script>x</script><style>p{}</style><p>a</p></div>",
      "<P>x</P></div><p>a</b>c</p>",
      "<div style=\"background:red\"><span>a</span><span style=\"width:4px\">b</span></div>",
      deep,
  };
  const Node parent = column_parent();
  for (const std::string& text : texts) {
    // Cut to 80 characters because the deep text is 1501 long and would bury the message.
    SCOPED_TRACE(text.substr(0, 80));
    const size_t made = import(text, parent).size();
    // With the largest possible cap nothing is refused, so this run gives the reader's full count
    // and must reach the end of the text.
    const html::Parsed whole = html::parse_at_most(text, SIZE_MAX);
    EXPECT_EQ(whole.made, made);
    EXPECT_FALSE(whole.over);
    EXPECT_EQ(whole.read, text.size());
    EXPECT_FALSE(html::parse_at_most(text, made).over);
    // The cap is inclusive: a cap equal to the count passes and one less is refused. A text added
    // to the list must make at least one node, because 0 - 1 would wrap round to SIZE_MAX, the cap
    // that refuses nothing.
    EXPECT_TRUE(html::parse_at_most(text, made - 1).over);
  }
}

}  // namespace

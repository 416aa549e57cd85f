/*
 * Checks the HTML writer against exact text: small files are built in memory from fixture nodes,
 * given to html::export_ for one node by id or to html::export_page for a whole document, and the
 * result is compared with the expected markup. The call receives the whole file, so a node's
 * markup can follow its parent's layout as well as its own style. Further tests cover depth,
 * parent loops and repeated ids, and compare a file that holds an index with one that does not.
 * The round trip differs in that it sends the markup through the importer and compares nodes,
 * field by field, instead of text.
 */
#include <gtest/gtest.h>

#include <map>

#include "fixtures/design.h"
#include "html/export.h"
#include "html/import.h"

namespace {

using fixtures::node;
using model::Align;
using model::Layout;
using model::Node;
using model::NodeKind;

// Leaves the file's own index unbuilt, which FileIndexGivesTheSameHtml counts on for its plain
// copy. Nodes keep the given order, and neither ids nor parent links are checked, so a test can
// pass in duplicates, loops and orphans.
model::File file_of(std::vector<Node> nodes) {
  model::File f;
  f.id = "F";
  f.name = "File";
  f.nodes = std::move(nodes);
  return f;
}

// A root with free layout carries "position:relative" twice: once as a root, once for placing
// its children freely. The repeat holds the same value, so it changes neither how the HTML
// renders nor what the importer reads back, and every reader sees the same text.
TEST(HtmlExport, RootArtboard) {
  Node a = node(NodeKind::Artboard, "A", std::nullopt, 0, 0, 1440, 900);
  // The fill is the one style set here. The colour #111111 and the 16px font in the expected text
  // are values the node already has, and the writer puts them out although nothing chose them.
  a.style.fill = "#ffffff";
  EXPECT_EQ(html::export_(file_of({a}), "A", false, 0),
            "<div style=\"position:relative;width:1440px;height:900px;position:relative;box-sizing:border-box;"
            "background:#ffffff;color:#111111;font-size:16px\">\n</div>\n");
}

TEST(HtmlExport, TextFillingAColumn) {
  Node frame = node(NodeKind::Frame, "C", std::nullopt, 0, 0, 300, 200);
  frame.style.layout = Layout::Column;
  Node t = fixtures::text("T", "C", "a < b & c");
  // Hugging is cleared so that the fill flag alone decides the width. Although T is exported by
  // its own id, width:100% comes from looking up its parent: in a row the same flag gives flex:1,
  // as SizingByParentLayout shows.
  t.style.hug_width = false;
  t.style.fill_width = true;
  EXPECT_EQ(html::export_(file_of({frame, t}), "T", false, 1),
            "  <p style=\"width:100%;color:#111111;font-size:16px;line-height:1.3;margin:0;white-space:pre-wrap\">"
            "a &lt; b &amp; c</p>\n");
}

TEST(HtmlExport, EllipseInAFreeFrame) {
  Node frame = node(NodeKind::Frame, "C", std::nullopt, 0, 0, 300, 200);
  Node e = node(NodeKind::Ellipse, "E", "C", 10, 20, 40, 40);
  // Written in lower case, so #FF0000 becomes #ff0000. The ellipse itself is a plain div whose
  // shape comes from border-radius:50%, placed by its own x and y because the parent has a free
  // layout.
  e.style.fill = "#FF0000";
  EXPECT_EQ(html::export_(file_of({frame, e}), "E", false, 0),
            "<div style=\"position:absolute;left:10px;top:20px;width:40px;height:40px;background:#ff0000;"
            "border-radius:50%\"></div>\n");
}

TEST(HtmlExport, SizingByParentLayout) {
  Node row = node(NodeKind::Frame, "R", std::nullopt, 0, 0, 300, 200);
  row.style.layout = Layout::Row;
  Node col = node(NodeKind::Frame, "C", std::nullopt, 0, 0, 300, 200);
  col.style.layout = Layout::Column;
  Node img = node(NodeKind::Image, "I", "C", 5, 5, 48, 30);
  img.text = "Logo \"x\"";
  img.style.hug_width = img.style.hug_height = true;
  Node img_fill = img;
  img_fill.id = "I2";
  img_fill.parent = "R";
  // In a row, filling the width becomes flex:1 and replaces width:48px, while the height of 30px
  // stays.
  img_fill.style.fill_width = true;
  Node rect = node(NodeKind::Rect, "X", "R", 5, 5, 10.5f, 1.3f);
  // With both width flags set, filling wins over hugging, and hugging the height drops the height.
  // That is why neither 10.5 nor 1.3 reaches the output. The hidden node is still written, with
  // display:none, rather than left out.
  rect.style.fill_width = true;
  rect.style.hug_width = true;
  rect.style.hug_height = true;
  rect.visible = false;
  Node abs = node(NodeKind::Rect, "Y", "R", -16, 0.5f, 10, 10);
  // Being absolute brings back left, top and a pixel size even though the parent is a row. The
  // stroke's alpha of hex 80 is 128, and 128 / 255 = 0.50196, which is written as 0.502.
  abs.style.absolute = true;
  abs.style.opacity = 0.25f;
  abs.style.stroke = "#00000080";
  abs.style.stroke_width = 2;
  abs.style.radius = 4;
  model::File f = file_of({row, col, img, img_fill, rect, abs});
  EXPECT_EQ(html::export_(f, "I", false, 0),
            "<img alt=\"Logo &quot;x&quot;\" style=\"width:48px;height:30px;object-fit:cover\" src=\"\" />\n");
  EXPECT_EQ(html::export_(f, "I2", false, 0),
            "<img alt=\"Logo &quot;x&quot;\" style=\"flex:1;height:30px;object-fit:cover\" src=\"\" />\n");
  EXPECT_EQ(html::export_(f, "X", false, 0), "<div style=\"flex:1;display:none\"></div>\n");
  EXPECT_EQ(html::export_(f, "Y", false, 2),
            "    <div style=\"position:absolute;left:-16px;top:0.5px;width:10px;height:10px;"
            "border:2px solid rgba(0,0,0,0.502);border-radius:4px;opacity:0.25\"></div>\n");
}

TEST(HtmlExport, FrameLayoutAndFonts) {
  Node a = node(NodeKind::Artboard, "A", std::nullopt, 0, 0, 800, 600);
  Node f = node(NodeKind::Frame, "B", "A", 12, 24, 200, 50, "Buy");
  f.tag = "button";
  f.style.layout = Layout::Row;
  f.style.align_items = Align::Center;
  f.style.gap = 4.5f;
  f.style.padding = 8;
  f.style.fill = "red";
  // A three-digit colour is widened to six digits, #fff to #ffffff, while the named fill "red"
  // above goes out as it is.
  f.style.color = "#fff";
  f.style.font_size = 15;
  f.style.font_weight = 600;
  // The same Align::End is spelled by use: "right" as a text alignment here, "flex-end" as the
  // item alignment of the column below.
  f.style.text_align = Align::End;
  Node col = node(NodeKind::Frame, "C", "A", 0, 0, 10, 10);
  // "ol" is not kept for this frame, nor "em" for the text inside it: they are written as div and
  // p. Gap and padding were not set on the column and do not appear in its style.
  col.tag = "ol";
  col.style.layout = Layout::Column;
  col.style.align_items = Align::End;
  col.style.hug_width = col.style.hug_height = true;
  Node em = fixtures::text("T", "C", "x", "em");
  em.style.text_align = Align::Center;
  model::File file = file_of({a, f, col, em});
  EXPECT_EQ(html::export_(file, "B", false, 0),
            "<button style=\"position:absolute;left:12px;top:24px;width:200px;height:50px;"
            "display:flex;flex-direction:row;align-items:center;gap:4.5px;padding:8px;box-sizing:border-box;"
            "background:red;color:#ffffff;font-size:15px;font-weight:600;text-align:right\">\n</button>\n");
  EXPECT_EQ(html::export_(file, "C", false, 0),
            "<div style=\"position:absolute;left:0px;top:0px;display:flex;flex-direction:column;"
            "align-items:flex-end;box-sizing:border-box;color:#111111;font-size:16px\">\n"
            "  <p style=\"color:#111111;font-size:16px;text-align:center;line-height:1.3;margin:0;"
            "white-space:pre-wrap\">x</p>\n"
            "</div>\n");
}

TEST(HtmlExport, IdsOnEveryElement) {
  model::File f = fixtures::landing();
  // Asking for ids marks the requested element and the elements nested in it, with data-node and
  // data-name placed before the style. The round trip below depends on data-name to find its nodes
  // again.
  std::string html = html::export_(f, "R1", true, 0);
  EXPECT_EQ(html,
            "<div data-node=\"R1\" data-name=\"Actions\" style=\"display:flex;flex-direction:row;"
            "align-items:flex-start;gap:8px;box-sizing:border-box;color:#111111;font-size:16px\">\n"
            "  <button data-node=\"B1\" data-name=\"Primary\" style=\"display:flex;flex-direction:row;"
            "align-items:center;padding:8px;box-sizing:border-box;background:#3b82f6;border-radius:6px;"
            "color:#ffffff;font-size:15px;font-weight:600\">\n"
            "    <span data-node=\"L1\" data-name=\"Start label\" style=\"color:#ffffff;font-size:15px;"
            "font-weight:600;line-height:1.3;margin:0;white-space:pre-wrap\">Start</span>\n"
            "  </button>\n"
            "  <a data-node=\"B2\" data-name=\"Secondary\" style=\"flex:1;display:flex;flex-direction:row;"
            "align-items:flex-start;box-sizing:border-box;opacity:0.5;color:#111111;font-size:16px\">\n"
            "    <span data-node=\"L2\" data-name=\"More label\" style=\"color:#111111;font-size:16px;"
            "line-height:1.3;margin:0;white-space:pre-wrap\">More</span>\n"
            "  </a>\n"
            "</div>\n");
  // The name lands inside a quoted attribute, so its quotes must be escaped as well as its angle
  // brackets; a bare quote would end the attribute early.
  Node quoted = node(NodeKind::Rect, "Q", std::nullopt, 0, 0, 1, 1, "Say \"hi\" <b>");
  EXPECT_EQ(html::export_(file_of({quoted}), "Q", true, 0),
            "<div data-node=\"Q\" data-name=\"Say &quot;hi&quot; &lt;b&gt;\" style=\"position:relative;"
            "width:1px;height:1px\"></div>\n");
}

TEST(HtmlExport, UnknownIdsDepthAndCycles) {
  model::File f = fixtures::landing();
  EXPECT_EQ(html::export_(f, "nope", true, 0), "");
  // The depth argument sets the indent and also counts towards the nesting limit: 200 is still
  // written and 201 gives an empty string, the same answer as an unknown id.
  EXPECT_EQ(html::export_(f, "A1", true, 201), "");
  EXPECT_NE(html::export_(f, "A1", true, 200), "");

  // A parent cycle is written once round, never forever.
  Node a = node(NodeKind::Frame, "A", "B", 0, 0, 10, 10);
  Node b = node(NodeKind::Frame, "B", "A", 0, 0, 10, 10);
  // The shortest loop is a node that is its own parent. A second copy of S would be indented by
  // two spaces, so the absence of "  <" below shows that it was not written inside itself.
  Node self = node(NodeKind::Frame, "S", "S", 0, 0, 10, 10);
  model::File cyc = file_of({a, b, self});
  std::string html = html::export_(cyc, "A", false, 0);
  // Four lines are A's opening, B's opening, B's closing and A's closing. Coming back to A inside
  // B adds nothing.
  EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 4);
  EXPECT_EQ(html::export_(cyc, "S", false, 0).find("  <"), std::string::npos);
}

// A file that keeps its own index (an agent's copy) is read through it: the same HTML as a
// file indexed for the call, on a repeated id (the first one counts, children join it), a loop,
// a node whose parent is missing and children listed before their parent.
TEST(HtmlExport, FileIndexGivesTheSameHtml) {
  Node late_child = node(NodeKind::Text, "T", "A", 1, 1, 5, 5);
  late_child.text = "early";
  Node a = node(NodeKind::Artboard, "A", std::nullopt, 0, 0, 100, 100);
  Node frame = node(NodeKind::Frame, "F", "A", 0, 0, 50, 50);
  // Shares the id F with the frame before it. R names F as its parent and must end up in the first
  // one, whichever way the children are looked up.
  Node twin = node(NodeKind::Frame, "F", "A", 9, 9, 20, 20);
  Node in_twin = node(NodeKind::Rect, "R", "F", 2, 2, 3, 3);
  Node loop_a = node(NodeKind::Frame, "L1", "L2", 0, 0, 10, 10);
  Node loop_b = node(NodeKind::Frame, "L2", "L1", 0, 0, 10, 10);
  Node orphan = node(NodeKind::Frame, "O", "gone", 0, 0, 10, 10);
  model::File indexed = file_of({late_child, a, frame, twin, in_twin, loop_a, loop_b, orphan});
  indexed.reindex();
  ASSERT_TRUE(indexed.index.ready(indexed.nodes));
  // Only the nodes are copied, so the plain file starts without an index. The two assertions make
  // sure the comparisons below really run on one indexed and one unindexed file.
  model::File plain = file_of(indexed.nodes);
  ASSERT_FALSE(plain.index.ready(plain.nodes));
  // "gone" is not a node but the missing parent that O names, so it checks that both files answer
  // alike for an id that children refer to and no node has.
  for (const char* id : {"A", "F", "L1", "O", "gone"}) {
    for (bool ids : {true, false}) {
      SCOPED_TRACE(std::string(id) + (ids ? " with ids" : ""));
      EXPECT_EQ(html::export_(indexed, id, ids, 0), html::export_(plain, id, ids, 0));
    }
  }
  // Equal output could also mean that both lost the same node. This makes sure that the text
  // listed before its parent is really in the markup.
  EXPECT_NE(html::export_(indexed, "A", false, 0).find("early"), std::string::npos);
  EXPECT_EQ(html::export_page(indexed), html::export_page(plain));
}

TEST(HtmlExport, DeepChainIsCutAtTwoHundredLevels) {
  const int n = 100000;
  std::vector<Node> nodes;
  nodes.reserve(n);
  nodes.push_back(node(NodeKind::Frame, "n0", std::nullopt, 0, 0, 10, 10));
  for (int i = 1; i < n; ++i) {
    // Each node is the child of the one before it, so nesting grows by one per node and is far
    // deeper than the writer goes.
    nodes.push_back(node(NodeKind::Frame, "n" + std::to_string(i), "n" + std::to_string(i - 1), 0, 0, 10, 10));
  }
  model::File f = file_of(std::move(nodes));
  std::string html = html::export_(f, "n0", false, 0);
  // 201 levels (depth 0 to 200), each an opening and a closing line.
  EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 402);
  std::string page = html::export_page(f);
  // A page writes its top nodes at depth 1, which leaves 200 levels of two lines each, so 400. The
  // other 11 are eight lines up to the opening body, one artboard comment and the two closing
  // lines.
  EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 11 + 400);
}

TEST(HtmlExport, CssFamily) {
  // A name stays bare when each of its words can stand as a CSS identifier. "2" and "-2x" cannot,
  // because a digit comes first or right after the hyphen. Two spaces in a row also force quotes,
  // since CSS would join bare words with a single space. Inside quotes, an apostrophe or backslash
  // gets a backslash before it.
  const std::pair<const char*, const char*> cases[] = {
      {"Inter", "Inter"},
      {"Noto Sans Math", "Noto Sans Math"},
      {"Noto Sans Symbols 2", "'Noto Sans Symbols 2'"},
      {"3D Font", "'3D Font'"},
      {"-moz-thing", "-moz-thing"},
      {"-2x", "'-2x'"},
      {"Crème Brûlée", "Crème Brûlée"},
      {"A  B", "'A  B'"},
      {"Tom's Hand", "'Tom\\'s Hand'"},
      {"Back\\slash", "'Back\\\\slash'"},
      {"Font.One", "'Font.One'"},
      {"", "''"},
  };
  for (const auto& [name, css] : cases) EXPECT_EQ(html::css_family(name), css) << name;
}

TEST(HtmlExport, ExportTag) {
  // Matching is case-sensitive, so "H1" falls back to p just as an empty or unlisted tag does.
  const std::pair<const char*, const char*> text_cases[] = {
      {"h1", "h1"}, {"strong", "strong"}, {"main", "main"}, {"em", "p"}, {"ol", "p"}, {"", "p"}, {"H1", "p"},
  };
  for (const auto& [tag, out] : text_cases) {
    Node t = fixtures::text("T", "P", "", tag);
    EXPECT_EQ(html::export_tag(t), out) << tag;
  }
  Node frame = node(NodeKind::Frame, "F", std::nullopt, 0, 0, 1, 1);
  // The fallback depends on the kind: a frame with a tag that is not kept becomes a div, where a
  // text becomes a p.
  frame.tag = "input";
  EXPECT_EQ(html::export_tag(frame), "div");
  frame.tag = "nav";
  EXPECT_EQ(html::export_tag(frame), "nav");
}

TEST(HtmlExport, Page) {
  model::File f = fixtures::landing();
  f.nodes.resize(1);  // the first artboard alone
  f.nodes.push_back(node(NodeKind::Rect, "R", std::nullopt, 0, 0, 5, 5, "<Loose>"));
  // The second node sits on another page of the file and is not an artboard, yet it is written
  // too: export_page takes top-level nodes whatever their page or kind.
  f.nodes.back().page = "P2";
  EXPECT_EQ(html::export_page(f),
            "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>Landing &quot;v2&quot;</title>\n"
            "<style>body{margin:0;padding:40px;background:#f4f4f5;font-family:Inter,system-ui,sans-serif;"
            "display:flex;gap:40px;align-items:flex-start;flex-wrap:wrap}</style>\n"
            "</head>\n<body>\n"
            "<!-- Artboard: Desktop -->\n"
            "  <div style=\"position:relative;width:1280px;height:900px;position:relative;box-sizing:border-box;"
            "background:#ffffff;border-radius:8px;color:#111111;font-size:16px\">\n"
            "  </div>\n"
            "<!-- Artboard: &lt;Loose&gt; -->\n"
            "  <div style=\"position:relative;width:5px;height:5px\"></div>\n"
            "</body>\n</html>\n");
  model::File empty;
  empty.name = "E";
  EXPECT_EQ(html::export_page(empty),
            "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>E</title>\n"
            "<style>body{margin:0;padding:40px;background:#f4f4f5;font-family:Inter,system-ui,sans-serif;"
            "display:flex;gap:40px;align-items:flex-start;flex-wrap:wrap}</style>\n"
            "</head>\n<body>\n</body>\n</html>\n");
}

// Written HTML read back below the same artboard keeps what the importer reads: placement,
// sizes, layout, colours, border, radius, opacity and fonts. A text with box declarations
// comes back as a frame holding its text in a "Label".
TEST(HtmlExport, RoundTripThroughTheImporter) {
  model::File f = fixtures::landing();
  const Node& board = f.nodes[0];
  std::vector<Node> back;
  for (const Node& n : f.nodes) {
    // Each direct child of the board is exported with its whole subtree and read back below the
    // same board, so nested nodes arrive with their ancestors and need no export of their own.
    if (n.parent == board.id) html::to_nodes(html::parse(html::export_(f, n.id, true, 1)), board, back);
  }
  // These maps point into the vector, so they can be filled only after the last import; a later
  // append could move the nodes. Lookup by name needs names to be unique, as a repeated one would
  // replace the earlier entry.
  std::map<std::string, const Node*> by_name;
  std::map<std::string, const Node*> by_id;
  for (const Node& n : back) {
    by_name[n.name] = &n;
    by_id[n.id] = &n;
  }
  std::map<std::string, const Node*> orig_by_id;
  for (const Node& n : f.nodes) orig_by_id[n.id] = &n;

  size_t checked = 0;
  for (const Node& o : f.nodes) {
    if (!o.parent) continue;
    SCOPED_TRACE(o.name);
    const Node& oparent = *orig_by_id[*o.parent];
    if (!by_name.count(o.name)) {
      // The only text of a frame with box declarations becomes the frame's "Label", in the
      // frame's look.
      ASSERT_EQ(o.kind, NodeKind::Text);
      ASSERT_TRUE(by_name.count(oparent.name));
      const Node* label = nullptr;
      for (const Node& c : back) {
        if (c.parent == by_name[oparent.name]->id && c.name == "Label") label = &c;
      }
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text, o.text);
      EXPECT_EQ(label->style.color, o.style.color);
      EXPECT_EQ(label->style.font_size, o.style.font_size);
      EXPECT_EQ(label->style.font_weight, o.style.font_weight);
      ++checked;
      continue;
    }
    const Node& g = *by_name[o.name];
    // The board itself is not among the imported nodes, so its direct children need this separate
    // case; looking up its id in by_id would give a null pointer.
    std::string gparent = g.parent == board.id ? board.name : by_id[*g.parent]->name;
    EXPECT_EQ(gparent, oparent.name);
    const Node* text_holder = &g;
    if (o.kind == NodeKind::Text && g.kind == NodeKind::Frame) {
      text_holder = nullptr;
      for (const Node& c : back) {
        if (c.parent == g.id && c.name == "Label") text_holder = &c;
      }
      ASSERT_NE(text_holder, nullptr);
    } else {
      // Shapes are written as empty boxes and come back as frames.
      bool shape = o.kind == NodeKind::Rect || o.kind == NodeKind::Ellipse;
      EXPECT_EQ(g.kind, shape ? NodeKind::Frame : o.kind);
    }
    if (o.kind == NodeKind::Text || o.kind == NodeKind::Image) {
      EXPECT_EQ(text_holder->text, o.text);
    }
    if (o.kind != NodeKind::Image && o.kind != NodeKind::Rect && o.kind != NodeKind::Ellipse) {
      EXPECT_EQ(text_holder->style.color, o.style.color);
      EXPECT_EQ(text_holder->style.font_size, o.style.font_size);
      EXPECT_EQ(text_holder->style.font_weight, o.style.font_weight);
      EXPECT_EQ(text_holder->style.text_align, o.style.text_align);
    }
    if (o.kind == NodeKind::Frame) {
      EXPECT_EQ(g.style.layout, o.style.layout);
      EXPECT_EQ(g.style.align_items, o.style.align_items);
      EXPECT_EQ(g.style.gap, o.style.gap);
      EXPECT_EQ(g.style.padding, o.style.padding);
    }
    EXPECT_EQ(g.style.fill, o.style.fill ? std::optional(*o.style.fill) : std::nullopt);
    EXPECT_EQ(g.style.stroke, o.style.stroke);
    EXPECT_EQ(g.style.stroke_width, o.style.stroke_width);
    // An ellipse is written with border-radius:50%, which the importer stores as 9999, so its
    // original radius cannot be expected back.
    EXPECT_EQ(g.style.radius, o.kind == NodeKind::Ellipse ? 9999.0f : o.style.radius);
    EXPECT_EQ(g.style.opacity, o.style.opacity);
    // Positions are compared only where the writer puts them out: below a free parent or on an
    // absolute node. Elsewhere the parent's layout decides and x and y are lost.
    if (oparent.style.layout == Layout::Free || o.style.absolute) {
      EXPECT_EQ(g.x, o.x);
      EXPECT_EQ(g.y, o.y);
    }
    bool width_written = o.kind == NodeKind::Image || !(o.style.hug_width || o.style.fill_width);
    if (width_written) {
      EXPECT_EQ(g.w, o.w);
    }
    if (o.kind == NodeKind::Image || !o.style.hug_height) {
      EXPECT_EQ(g.h, o.h);
    }
    // A node that hugs its width in a column comes back filling it.
    if (oparent.style.layout != Layout::Free && !o.style.absolute && !o.style.hug_width) {
      EXPECT_EQ(g.style.fill_width, o.style.fill_width);
    }
    ++checked;
  }
  // Guards against a loop that skips its checks: each node with a parent must have been compared,
  // whether directly or through its "Label".
  EXPECT_EQ(checked, 9u);
}

}  // namespace

namespace {

// Whether the HTML holds a character HTML does not allow in a document.
bool holds_controls(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes of multi-byte characters are negative and would pass the test
    // for being below 0x20. The unsigned value prevents that.
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7f) return true;
    // These three bytes are U+FFFF in UTF-8. Near the end of the text compare takes the shorter
    // rest, which cannot be equal.
    if (text.compare(i, 3, "\xef\xbf\xbf") == 0) return true;
  }
  return false;
}

}  // namespace

// NUL and other controls in a name or a text, as agents and sync can set them, are left out of
// the HTML, and what remains reads back.
TEST(HtmlExport, ControlCharactersInANameOrTextAreLeftOut) {
  using namespace std::string_literals;
  // The s suffix keeps the length of the literal. A string made from a plain pointer would stop at
  // the NUL and hold just "Go". With the controls removed, "Go", a space, "now" and "!" remain.
  const std::string controls = "Go\0 \x01now\x1f\x7f\xef\xbf\xbf!"s;
  Node a = node(NodeKind::Artboard, "A", std::nullopt, 0, 0, 300, 200);
  a.name = controls;
  Node t = fixtures::text("T", "A", controls);
  t.name = controls;
  model::File f = file_of({a, t});
  f.name = controls;
  const std::string node = html::export_(f, "A", true, 0), page = html::export_page(f);
  for (const std::string& html : {node, page}) {
    EXPECT_FALSE(holds_controls(html)) << html;
    EXPECT_NE(html.find(">Go now!</p>"), std::string::npos) << html;
  }
  EXPECT_NE(node.find("data-name=\"Go now!\""), std::string::npos) << node;
  EXPECT_NE(page.find("<title>Go now!</title>"), std::string::npos) << page;
}

/*
 * Checks the SVG writer in two ways: the text it makes is compared with the expected document, and
 * librsvg must be able to read and draw it. Tests build a small file from nodes, export one node
 * or a whole page, and compare the result with a string wrapped by doc(). Exports through
 * node_text() are rendered as a side effect, so a string comparison there also proves the document
 * is readable; tests that call the exporter directly render it themselves where they need that or
 * a pixel. The FamilyList test instead compares whole images, as only the picture shows which face
 * a renderer chose. The last part feeds control characters through names and texts and searches
 * the output for them.
 */
#include <gtest/gtest.h>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>

#include "export.h"
#include "fonts.h"
#include "util/number.h"
#include "fixtures/design.h"

// fontconfig, under librsvg, keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using fixtures::node;
using model::Align;
using model::Node;
using model::NodeKind;
using namespace std::string_literals;

// The family attribute expected on text, byte for byte. One test also searches the output for it
// and swaps it, so a change to the writer's list must be repeated here. The name ending in a digit
// is quoted because a bare "2" is not a valid CSS identifier.
const std::string kFont =
    "font-family=\"Inter, 'Noto Sans Symbols 2', Noto Sans Math, Helvetica, Arial, sans-serif\"";

// Sizes come in as strings so that the writer's number format is tested too, for example "32.5"
// and "200" rather than "200.0". The closing newline is part of the expected document.
std::string doc(const std::string& w, const std::string& h, const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w +
         " " + h + "\">" + body + "</svg>\n";
}

// Channels run from 0 to 255 and are premultiplied by alpha, as cairo stores them, so r, g and b
// equal the painted colour only where a is 255.
struct Pixel {
  int r, g, b, a;
};

// Renders the document with librsvg into an image of its size and returns the pixel at (x, y).
Pixel render(const export_::Svg& svg, int x = 0, int y = 0) {
  // GLib requires the error pointer to be null before the call that may set it.
  GError* error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.text.data()), svg.text.size(), &error);
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one. Hence the explicit early return below.
  EXPECT_NE(handle, nullptr) << (error ? error->message : "") << "\n" << svg.text;
  if (!handle) {
    if (error) g_error_free(error);
    return {};
  }
  // A fractional size is rounded up, so 64 by 32.5 gives an image of 64 by 33. The cap of 4000
  // bounds the memory a huge design would take.
  int w = static_cast<int>(std::ceil(std::fmin(svg.width, 4000.0f)));
  int h = static_cast<int>(std::ceil(std::fmin(svg.height, 4000.0f)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
  gboolean ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
  EXPECT_TRUE(ok) << (error ? error->message : "") << "\n" << svg.text;
  if (error) g_error_free(error);
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  // Cairo may still hold drawing back; the surface must be flushed before its bytes are read
  // directly.
  cairo_surface_flush(surface);
  Pixel p{};
  // A point past the right or bottom edge gives all zeros, the same as a transparent pixel.
  if (x < w && y < h) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows are stride bytes apart, which may be more than 4 * w. A pixel is one native 32-bit word
    // with alpha on top: opaque red is 0xFFFF0000, which gives r 255, g 0, b 0, a 255.
    uint32_t px = *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface) + x * 4);
    p = {static_cast<int>((px >> 16) & 255), static_cast<int>((px >> 8) & 255), static_cast<int>(px & 255),
         static_cast<int>(px >> 24)};
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return p;
}

// Every pixel of the document drawn by librsvg at its size, as premultiplied ARGB.
std::vector<uint32_t> pixels(const std::string& text, int w, int h) {
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error);
  EXPECT_NE(handle, nullptr) << (error ? error->message : "");
  if (error) g_error_free(error);
  if (!handle) return {};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
  // No error is asked for here, so a failed drawing shows only as a false result without librsvg's
  // message.
  EXPECT_TRUE(rsvg_handle_render_document(handle, cr, &viewport, nullptr));
  cairo_surface_flush(surface);
  std::vector<uint32_t> out;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < h; ++y) {
    // Only the w pixels of each row are copied, without the padding the stride may add, so two
    // images can be compared with ==.
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface));
    out.insert(out.end(), row, row + w);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return out;
}

// Called with a braced list, it copies the nodes, so a test can change its node afterwards and
// build a fresh file from it.
model::File file_of(std::vector<Node> nodes) {
  model::File f;
  f.id = "F";
  f.nodes = std::move(nodes);
  return f;
}

// Every document the writer makes here must also be read and drawn by librsvg.
std::string node_text(const model::File& f, std::string_view id) {
  auto svg = export_::node_svg(f, id);
  // A missing node turns into a word no document equals, so the comparison fails with a readable
  // message instead of an empty optional being read.
  if (!svg) return "none";
  render(*svg);
  return svg->text;
}

TEST(Svg, ArtboardWithText) {
  Node a = node(NodeKind::Artboard, "A", std::nullopt, 100, 50, 200, 100);
  a.style.fill = "#ffffff";
  a.style.radius = 12;
  Node t = node(NodeKind::Text, "T", "A", 10, 20, 50, 21);
  t.text = "Hi";
  model::File f = file_of({a, t});
  auto svg = export_::node_svg(f, "A");
  ASSERT_TRUE(svg);
  EXPECT_EQ(svg->width, 200.0f);
  EXPECT_EQ(svg->height, 100.0f);
  // The exported node moves to the origin: the artboard's own 100, 50 is gone, and the text keeps
  // its place within it. The baseline lies one font size below the text's top, 20 + 16 = 36.
  EXPECT_EQ(svg->text,
            doc("200", "100",
                "<g><rect x=\"0\" y=\"0\" width=\"200\" height=\"100\" rx=\"12\" fill=\"#ffffff\"/>"
                "<clipPath id=\"c1\"><rect x=\"0\" y=\"0\" width=\"200\" height=\"100\" rx=\"12\"/></clipPath>"
                "<g clip-path=\"url(#c1)\"><g><text x=\"10\" y=\"36.00\" " +
                    kFont +
                    " font-size=\"16\" font-weight=\"400\" fill=\"#111111\" text-anchor=\"start\" "
                    "xml:space=\"preserve\">Hi</text></g></g></g>"));
  // Half way along the top edge, clear of the rounded corners and of the text, so the plain fill
  // must show.
  Pixel corner = render(*svg, 100, 5);
  EXPECT_EQ(corner.r, 255);
  EXPECT_EQ(corner.a, 255);
}

TEST(Svg, StrokeIsDrawnInsideTheBox) {
  Node a = node(NodeKind::Artboard, "A", std::nullopt, 0, 0, 200, 100);
  Node fr = node(NodeKind::Frame, "B", "A", 10, 10, 100, 50);
  fr.style.stroke = "#000000";
  fr.style.stroke_width = 2;
  model::File f = file_of({a, fr});
  // The box shrinks by half the stroke on each side so that the outer edge stays on the node's
  // bounds: x is 10 + 1 = 11, the width 100 - 2 = 98, the height 50 - 2 = 48. The artboard has no
  // fill and so no rect of its own, but it still clips its children.
  EXPECT_EQ(node_text(f, "A"),
            doc("200", "100",
                "<g><clipPath id=\"c1\"><rect x=\"0\" y=\"0\" width=\"200\" height=\"100\" rx=\"0\"/></clipPath>"
                "<g clip-path=\"url(#c1)\"><g><rect x=\"11\" y=\"11\" width=\"98\" height=\"48\" rx=\"0\" "
                "fill=\"none\" stroke=\"#000000\" stroke-width=\"2\"/></g></g></g>"));
  // No colour, or no width: no stroke and no inset.
  fr.style.stroke_width = 0;
  // Without a fill or a stroke the rect would be left out entirely, and there would be no box to
  // measure.
  fr.style.fill = "#00ff00";
  EXPECT_EQ(node_text(file_of({fr}), "B"),
            doc("100", "50", "<g><rect x=\"0\" y=\"0\" width=\"100\" height=\"50\" rx=\"0\" fill=\"#00ff00\"/></g>"));
  fr.style.stroke_width = 3;
  fr.style.stroke.reset();
  EXPECT_EQ(node_text(file_of({fr}), "B"),
            doc("100", "50", "<g><rect x=\"0\" y=\"0\" width=\"100\" height=\"50\" rx=\"0\" fill=\"#00ff00\"/></g>"));
}

TEST(Svg, Shapes) {
  Node r = node(NodeKind::Rect, "R", std::nullopt, 5, 5, 30, 20);
  Node kid = node(NodeKind::Rect, "K", "R", 1, 2, 3, 4);
  kid.style.fill = "red";  // a name is not hexadecimal: drawn black
  // R has neither fill nor stroke and leaves only its group, yet its child is still drawn. A plain
  // rect adds no clip, unlike an artboard.
  EXPECT_EQ(node_text(file_of({r, kid}), "R"),
            doc("30", "20",
                "<g><g><rect x=\"1\" y=\"2\" width=\"3\" height=\"4\" rx=\"0\" fill=\"#000000\"/></g></g>"));

  Node e = node(NodeKind::Ellipse, "E", std::nullopt, 0, 0, 40, 20);
  // An ellipse with nothing to paint is still written, with fill none, where a rect would be left
  // out.
  EXPECT_EQ(node_text(file_of({e}), "E"),
            doc("40", "20", "<g><ellipse cx=\"20\" cy=\"10\" rx=\"20\" ry=\"10\" fill=\"none\"/></g>"));
  e.style.fill = "#3b82f680";
  e.style.stroke = "#000";
  e.style.stroke_width = 4;
  e.style.opacity = 0.5f;
  // The radii lose half the stroke, 20 - 2 = 18 and 10 - 2 = 8. The alpha byte 0x80 becomes 128 /
  // 255 = 0.502 on the fill alone, while the node's own opacity goes on the group.
  EXPECT_EQ(node_text(file_of({e}), "E"),
            doc("40", "20",
                "<g opacity=\"0.500\"><ellipse cx=\"20\" cy=\"10\" rx=\"18\" ry=\"8\" fill=\"#3b82f6\" "
                "fill-opacity=\"0.502\" stroke=\"#000000\" stroke-width=\"4\"/></g>"));

  Node img = node(NodeKind::Image, "I", std::nullopt, 0, 0, 64, 32.5f);
  img.style.radius = 100;
  // An image is drawn as a grey box with a cross, even with no fill set. The radius of 100 is held
  // to half the shorter side, 32.5 / 2 = 16.25.
  EXPECT_EQ(node_text(file_of({img}), "I"),
            doc("64", "32.5",
                "<g><rect x=\"0\" y=\"0\" width=\"64\" height=\"32.5\" rx=\"16.25\" fill=\"#e4e4e7\"/>"
                "<path d=\"M0 0L64 32.5M64 0L0 32.5\" stroke=\"#c4c4c8\" stroke-width=\"1\"/></g>"));

  // The radius is held to half the shorter side, less half the stroke.
  Node round = node(NodeKind::Frame, "O", std::nullopt, 0, 0, 20, 10);
  round.style.radius = 50;
  round.style.fill = "#fff";
  round.style.stroke = "#000";
  round.style.stroke_width = 1;
  // Half of 10 is 5, less half the stroke, 0.5, gives 4.5, which is also half the height of the
  // inset box.
  EXPECT_EQ(node_text(file_of({round}), "O"),
            doc("20", "10",
                "<g><rect x=\"0.5\" y=\"0.5\" width=\"19\" height=\"9\" rx=\"4.5\" fill=\"#ffffff\" "
                "stroke=\"#000000\" stroke-width=\"1\"/></g>"));
}

TEST(Svg, TextLines) {
  Node t = node(NodeKind::Text, "T", std::nullopt, 0, 0, 100, 40);
  t.text = "a\nb <&>";
  t.style.font_size = 10;
  t.style.font_weight = 700;
  t.style.color = "#11111180";
  t.style.text_align = Align::Center;
  // Each line is its own text element, anchored at the middle of the box, 100 / 2 = 50. Baselines
  // start at one font size, 10, and step by 13, which is 1.3 times the size.
  EXPECT_EQ(node_text(file_of({t}), "T"),
            doc("100", "40",
                "<g><text x=\"50\" y=\"10.00\" " + kFont +
                    " font-size=\"10\" font-weight=\"700\" fill=\"#111111\" fill-opacity=\"0.502\" "
                    "text-anchor=\"middle\" xml:space=\"preserve\">a</text>"
                    "<text x=\"50\" y=\"23.00\" " +
                    kFont +
                    " font-size=\"10\" font-weight=\"700\" fill=\"#111111\" fill-opacity=\"0.502\" "
                    "text-anchor=\"middle\" xml:space=\"preserve\">b &lt;&amp;&gt;</text></g>"));
  t.text = "";
  t.style.color = "#111111";
  t.style.text_align = Align::End;
  // Empty text still counts as one line, so an empty element is written. Aligned to the end, it is
  // anchored at the full width, 100.
  EXPECT_EQ(node_text(file_of({t}), "T"),
            doc("100", "40",
                "<g><text x=\"100\" y=\"10.00\" " + kFont +
                    " font-size=\"10\" font-weight=\"700\" fill=\"#111111\" text-anchor=\"end\" "
                    "xml:space=\"preserve\"></text></g>"));
  // Long text wraps at the node's width.
  t.text = "one two three four five six seven";
  t.w = 60;
  std::string wrapped = node_text(file_of({t}), "T");
  // A one-line document has six "<": the opening and closing tags of svg, g and text. Every
  // further line adds two, so more than eight means at least three lines.
  EXPECT_GT(std::count(wrapped.begin(), wrapped.end(), '<') , 8);
}

// A line with characters none of the carried faces has (日本語): a renderer would draw them at
// its own face's width, so each is placed where the layout puts it, a wide one at 0.6 of the
// size (its 0.6 em of room) and raised to stay centred on the line; the carried run before it
// keeps the line's size and baseline.
TEST(Svg, CharactersNoCarriedFaceHasArePlacedWhereTheLayoutPutsThem) {
  Node t = node(NodeKind::Text, "T", std::nullopt, 0, 0, 200, 40);
  t.text = "A\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // A日本語
  t.style.font_size = 20;
  t.style.color = "#000000";
  // Measured rather than written out, so the expected positions follow the same metrics as the
  // layout.
  const float a = fonts::advance(U'A', 400, 20);
  auto x = [](float v) { return util::f32_text(v); };
  // The wide characters shrink from 20 to 12, which is also their advance. Their baseline rises by
  // 3.04, 0.38 of the 8 lost in size, to 16.96. The advances are added one at a time because a
  // float sum taken in another order could differ in its last digit.
  EXPECT_EQ(node_text(file_of({t}), "T"),
            doc("200", "40",
                "<g><text y=\"20.00\" " + kFont +
                    " font-size=\"20\" font-weight=\"400\" fill=\"#000000\" text-anchor=\"start\" "
                    "xml:space=\"preserve\"><tspan x=\"0\" y=\"20.00\">A</tspan>"
                    "<tspan x=\"" + x(a) + "\" y=\"16.96\" font-size=\"12\">\xE6\x97\xA5</tspan>"
                    "<tspan x=\"" + x(a + 12) + "\" y=\"16.96\" font-size=\"12\">\xE6\x9C\xAC</tspan>"
                    "<tspan x=\"" + x(a + 12 + 12) + "\" y=\"16.96\" font-size=\"12\">\xE8\xAA\x9E</tspan></text></g>"));
  // Centred, the line starts where its measured width leaves it; a character that is not wide
  // keeps the size.
  t.text = "\xE0\xB8\x81" "b";  // a Thai letter, which the carried faces lack, then b
  t.style.text_align = Align::Center;
  const std::string svg = node_text(file_of({t}), "T");
  const float w = fonts::text_width(t.text, 400, 20);
  // The missing font-size attribute in the expected tspan is the point here: the Thai letter keeps
  // the line's size and its baseline at 20.
  EXPECT_NE(svg.find("<tspan x=\"" + x((200 - w) / 2) + "\" y=\"20.00\">\xE0\xB8\x81</tspan>"), std::string::npos) << svg;
}

// A renderer that has none of the carried faces still follows the list to its common faces:
// a list it cannot read would be dropped whole, and the text drawn in its default serif face.
TEST(Svg, FamilyListIsReadByRenderers) {
  Node t = node(NodeKind::Text, "T", std::nullopt, 0, 0, 300, 40);
  t.text = "Hamburgefonstiv";
  t.style.font_size = 24;
  auto svg = export_::node_svg(file_of({t}), "T");
  ASSERT_TRUE(svg);
  auto with_family = [&](const std::string& family) {
    std::string text = svg->text;
    const size_t at = text.find(kFont);
    EXPECT_NE(at, std::string::npos) << text;
    // The check above does not stop the lambda, and replace() throws for a position of npos, hence
    // the guard.
    if (at != std::string::npos) text.replace(at, kFont.size(), "font-family=\"" + family + "\"");
    return pixels(text, 300, 40);
  };
  const auto mine = pixels(svg->text, 300, 40);
  // If this machine drew both lists alike, the comparisons below would prove nothing, so the test
  // stops here.
  ASSERT_NE(with_family("serif"), with_family("Helvetica, Arial, sans-serif"));
  // Holds where fontconfig knows none of the carried families; with Inter installed, the first
  // picture would be drawn in it and differ.
  EXPECT_EQ(mine, with_family("Helvetica, Arial, sans-serif"));
  EXPECT_NE(mine, with_family("serif"));
}

TEST(Svg, HiddenNodesAndSizes) {
  Node h = node(NodeKind::Frame, "H", std::nullopt, 10, 10, 50, 60);
  h.style.fill = "#000";
  h.visible = false;
  // A hidden node exported by itself gives an empty document that keeps the node's size.
  EXPECT_EQ(node_text(file_of({h}), "H"), doc("50", "60", ""));
  Node z = node(NodeKind::Rect, "Z", std::nullopt, 0, 0, 0, -5);
  auto svg = export_::node_svg(file_of({z}), "Z");
  ASSERT_TRUE(svg);
  // A width of 0 and a height of -5 both become 1 in the document's size, and no rect is written
  // for such a box.
  EXPECT_EQ(svg->text, doc("1", "1", "<g></g>"));
  EXPECT_EQ(svg->width, 1.0f);
  render(*svg);
  // NaN fails every ordered comparison, so it can slip through a plain lower bound; it too must
  // end as a width of 1.
  Node n = node(NodeKind::Rect, "N", std::nullopt, 0, 0, NAN, 5);
  auto nan_svg = export_::node_svg(file_of({n}), "N");
  ASSERT_TRUE(nan_svg);
  EXPECT_EQ(nan_svg->width, 1.0f);
  render(*nan_svg);
  EXPECT_FALSE(export_::node_svg(file_of({n}), "missing"));
}

TEST(Svg, PageClipsAndBoundingBox) {
  Node a = node(NodeKind::Artboard, "A", std::nullopt, 100, 50, 200, 100);
  a.page = "P";
  a.style.fill = "#ffffff";
  Node inner = node(NodeKind::Artboard, "IA", "A", 10, 10, 50, 50);
  Node leaf = node(NodeKind::Rect, "L", "IA", 1, 1, 5, 5);
  leaf.style.fill = "#ff0000";
  Node b = node(NodeKind::Artboard, "B", std::nullopt, 400, 0, 100, 100);
  b.page = "P";
  Node hidden_kid = node(NodeKind::Rect, "HK", "B", 0, 0, 10, 10);
  hidden_kid.visible = false;
  // Draws nothing but still counts towards the page's bounds: it alone brings the left edge to 0
  // and the bottom to 310.
  Node hidden_root = node(NodeKind::Rect, "HR", std::nullopt, 0, 300, 10, 10);
  hidden_root.page = "P";
  hidden_root.visible = false;
  // Belongs to another page. If it were counted, the box would begin at -1000.
  Node other = node(NodeKind::Rect, "O", std::nullopt, -1000, -1000, 10, 10);
  other.page = "Q";
  model::File f = file_of({a, inner, leaf, b, hidden_kid, hidden_root, other});
  auto svg = export_::page_svg(f, "P");
  ASSERT_TRUE(svg);
  // From (0, 0) (the hidden root) to (500, 310).
  EXPECT_EQ(svg->width, 500.0f);
  EXPECT_EQ(svg->height, 310.0f);
  // Positions add up through the parents: the inner artboard lies at 100 + 10, 50 + 10, and the
  // leaf at 111, 61. Clip ids count on through the whole document, as they must be unique in it.
  // B, with only a hidden child, keeps its clip and an empty group.
  EXPECT_EQ(svg->text,
            doc("500", "310",
                "<g><rect x=\"100\" y=\"50\" width=\"200\" height=\"100\" rx=\"0\" fill=\"#ffffff\"/>"
                "<clipPath id=\"c1\"><rect x=\"100\" y=\"50\" width=\"200\" height=\"100\" rx=\"0\"/></clipPath>"
                "<g clip-path=\"url(#c1)\"><g>"
                "<clipPath id=\"c2\"><rect x=\"110\" y=\"60\" width=\"50\" height=\"50\" rx=\"0\"/></clipPath>"
                "<g clip-path=\"url(#c2)\"><g><rect x=\"111\" y=\"61\" width=\"5\" height=\"5\" rx=\"0\" "
                "fill=\"#ff0000\"/></g></g></g></g></g>"
                "<g><clipPath id=\"c3\"><rect x=\"400\" y=\"0\" width=\"100\" height=\"100\" rx=\"0\"/></clipPath>"
                "<g clip-path=\"url(#c3)\"></g></g>"));
  // Inside the leaf, which covers 111 to 116 and 61 to 66. The page's box starts at (0, 0), so
  // page and image coordinates agree.
  Pixel red = render(*svg, 112, 62);
  EXPECT_EQ(red.r, 255);
  EXPECT_EQ(red.g, 0);
  EXPECT_FALSE(export_::page_svg(f, "none"));
}

TEST(Svg, LandingFixtureRenders) {
  model::File f = fixtures::landing();
  auto page = export_::page_svg(f, "P1");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->width, 1790.0f);
  EXPECT_EQ(page->height, 900.0f);
  render(*page);
  // The returned text is not compared; what counts is that librsvg draws each node when it is
  // exported as a root.
  for (const Node& n : f.nodes) node_text(f, n.id);
}

TEST(Svg, DeepChainAndCycles) {
  // Far deeper than the writer goes, so the export must end at its depth limit and not follow the
  // chain down.
  const int n = 100000;
  std::vector<Node> nodes;
  nodes.reserve(n);
  nodes.push_back(node(NodeKind::Artboard, "n0", std::nullopt, 0, 0, 10, 10));
  for (int i = 1; i < n; ++i) {
    nodes.push_back(node(NodeKind::Frame, "n" + std::to_string(i), "n" + std::to_string(i - 1), 0, 0, 10, 10));
  }
  model::File f = file_of(std::move(nodes));
  std::string text = node_text(f, "n0");
  // 201 levels (depth 0 to 200), each one group, plus the artboard's clip group.
  size_t groups = 0;
  // Closing tags begin with "</g" and do not match, so each group counts once.
  for (size_t k = text.find("<g"); k != std::string::npos; k = text.find("<g", k + 1)) ++groups;
  EXPECT_EQ(groups, 202u);

  // Each is the other's parent. Starting from A, the writer enters B and stops on meeting A again,
  // which leaves two nested groups.
  Node a = node(NodeKind::Frame, "A", "B", 0, 0, 10, 10);
  Node b = node(NodeKind::Frame, "B", "A", 0, 0, 10, 10);
  EXPECT_EQ(node_text(file_of({a, b}), "A"), doc("10", "10", "<g><g></g></g>"));
}

TEST(Svg, Paint) {
  // Three digits are doubled and put in lower case, and a colour without an alpha part has opacity
  // 1.
  EXPECT_EQ(export_::paint("#ABC"), std::make_pair(std::string("#aabbcc"), 1.0f));
  EXPECT_EQ(export_::paint("#11223380").first, "#112233");
  EXPECT_EQ(export_::paint("#11223380").second, 128.0f / 255.0f);
  EXPECT_EQ(export_::paint("blue"), std::make_pair(std::string("#000000"), 1.0f));
  // The attribute brings its own leading space. The opacity part is written only when the colour
  // is not fully opaque, and then with three decimals.
  EXPECT_EQ(export_::fill_attr("fill", "#11223380"), " fill=\"#112233\" fill-opacity=\"0.502\"");
  EXPECT_EQ(export_::fill_attr("stroke", "#00000000"), " stroke=\"#000000\" stroke-opacity=\"0.000\"");
  EXPECT_EQ(export_::fill_attr("stroke", "nonsense"), " stroke=\"#000000\"");
}

TEST(Svg, SafeName) {
  // Each character that does not suit a file name becomes one dash, outer spaces are trimmed and
  // inner ones stay. A name with nothing left becomes "export", while one made of a slash alone is
  // still a name, "-". Letters beyond ASCII pass unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"Home/Hero: v2?", "Home-Hero- v2-"},
      {"   ", "export"},
      {"", "export"},
      {"/", "-"},
      {"  a\\b*c\"d<e>f|g  ", "a-b-c-d-e-f-g"},
      {"Zoë ✨", "Zoë ✨"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(export_::safe_name(in), out) << in;
}

}  // namespace

namespace {

// Characters no XML or HTML document may hold, as agents and sync can put them into a name or
// a text: NUL, the other C0 controls, DEL, a C1 control and the two non-characters.
const std::string kControls = "A\0B\x01" "C\x08" "D\x0b" "E\x1f" "F\x7f" "G\xc2\x85" "H\xef\xbf\xbe" "I\xef\xbf\xbf" "J"s;

// The document's character data: the text between its tags.
std::string between_tags(const std::string& text) {
  // Relies on the writer escaping "<" and ">" in texts. Text split over several elements comes out
  // joined, so a word can be found even if its characters were placed one by one.
  std::string out;
  bool in_tag = false;
  for (char c : text) {
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (!in_tag) out.push_back(c);
  }
  return out;
}

// Whether the document holds a character XML does not allow.
bool holds_forbidden(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed, and then every byte of a multi-byte character would be negative
    // and pass for a control below 0x20.
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7f) return true;
    // compare() shortens the range at the end of the string, so the last bytes need no length
    // check of their own.
    if (text.compare(i, 3, "\xef\xbf\xbe") == 0 || text.compare(i, 3, "\xef\xbf\xbf") == 0) return true;
    if (text.compare(i, 2, "\xc2\x85") == 0) return true;
  }
  return false;
}

}  // namespace

TEST(Svg, ControlCharactersInANameOrTextAreLeftOutOfTheDocument) {
  Node board = node(NodeKind::Artboard, "A", std::nullopt, 0, 0, 300, 200);
  board.name = kControls;
  board.style.fill = "#ffffff";
  Node t = fixtures::text("T", "A", kControls);
  t.name = kControls;
  // The s suffix keeps the whole literal; as a plain C string it would end at the NUL after
  // "line".
  Node two = fixtures::text("T2", "A", "line\0one\nline two"s);
  two.y = 100;
  model::File f = file_of({board, t, two});
  f.pages = {model::Page{"P1", "Page", "", false}};
  // The file holds its own copy of the board, so the page is set there; changing board now would
  // have no effect.
  f.nodes[0].page = "P1";
  for (const std::optional<export_::Svg>& svg : {export_::node_svg(f, "A"), export_::page_svg(f, "P1")}) {
    ASSERT_TRUE(svg);
    EXPECT_FALSE(holds_forbidden(svg->text)) << svg->text;
    // The letters around the removed characters must all survive, in order and with nothing put in
    // their place.
    EXPECT_NE(between_tags(svg->text).find("ABCDEFGHIJ"), std::string::npos) << svg->text;
    // librsvg reads and draws it (render expects both).
    render(*svg, 10, 10);
  }
}

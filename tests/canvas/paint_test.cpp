#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "canvas/glyphs.h"
#include "canvas/paint.h"
#include "canvas/scene.h"
#include "fonts.h"
#include "layout.h"
#include "seed.h"
#include "util/text.h"

// fontconfig, which finds the machine's faces for characters the carried faces lack, keeps its
// configuration for the life of the process in a form the leak checker cannot follow.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using model::NodeKind;
using scene::node;

TEST(Paint, CornerRadius) {
  struct Case {
    const char* name;
    model::Node n;
    float radius, zoom, want;
  };
  const std::vector<Case> cases = {
      {"ellipse: half the shorter side", node("e", NodeKind::Ellipse, {}, 0, 0, 200, 100), 0, 1, 50},
      {"ellipse at zoom 4", node("e", NodeKind::Ellipse, {}, 0, 0, 200, 100), 0, 4, 200},
      {"ellipse clamped to 255", node("e", NodeKind::Ellipse, {}, 0, 0, 200, 100), 0, 8, 255},
      {"rectangle: the style's radius", node("r", NodeKind::Rect, {}, 0, 0, 100, 100), 12, 1, 12},
      {"rectangle: at most half the shorter side", node("r", NodeKind::Rect, {}, 0, 0, 10, 30), 12, 1, 5},
      {"truncated", node("r", NodeKind::Rect, {}, 0, 0, 100, 100), 5, 0.5f, 2},
      {"negative radius", node("r", NodeKind::Frame, {}, 0, 0, 100, 100), -4, 1, 0},
  };
  for (Case c : cases) {
    c.n.style.radius = c.radius;
    EXPECT_EQ(canvas::corner_radius(c.n, c.zoom), c.want) << c.name;
  }
}

TEST(Paint, GreyBarsForTextTooSmallToRead) {
  // Font size 16 and height 100 at zoom 0.15: 2.4 px text in a 15 px box, 15 / 3.12 → 5 bars.
  const app::Rect r{10, 20, 10 + 200 * 0.15f, 20 + 100 * 0.15f};
  const auto bars = canvas::grey_bars(r, 16 * 0.15f);
  ASSERT_EQ(bars.size(), 5u);
  const float s = 2.4f;
  for (size_t i = 0; i < bars.size(); ++i) {
    EXPECT_FLOAT_EQ((bars[i].y0 + bars[i].y1) / 2, 20 + (static_cast<float>(i) + 0.5f) * 1.3f * s) << i;
    EXPECT_FLOAT_EQ(bars[i].h(), std::max(0.7f * s, 1.0f)) << i;
    EXPECT_FLOAT_EQ(bars[i].w(), i == 4 ? r.w() * 0.6f : r.w()) << i;
  }
  // At least one bar, at most 40.
  EXPECT_EQ(canvas::grey_bars(app::Rect{0, 0, 50, 0.5f}, 2.0f).size(), 1u);
  EXPECT_EQ(canvas::grey_bars(app::Rect{0, 0, 50, 5000}, 2.0f).size(), 40u);
  EXPECT_FLOAT_EQ(canvas::grey_bars(app::Rect{0, 0, 50, 5000}, 2.0f).back().w(), 50.0f);
}

TEST(Paint, TextLines) {
  struct Case {
    const char* name;
    std::string text;
    float box_w;
    bool hug;
    model::Align align;
    float zoom;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"hugging text never wraps", "one two three", 10, true, model::Align::Start, 1, {"one two three"}},
      {"wraps at the box", "one two three", 60, false, model::Align::Start, 1, {"one two", "three"}},
      {"a word wider than the box", "extraordinarily long", 20, false, model::Align::Start, 1, {"extraordinarily", "long"}},
      {"line feeds", "a\nb", 100, true, model::Align::Start, 2, {"a", "b"}},
      {"empty", "", 100, false, model::Align::Start, 1, {}},
  };
  for (const Case& c : cases) {
    model::Node n = scene::text("t", {}, 0, 0, c.text, 16);
    n.style.hug_width = c.hug;
    n.style.text_align = c.align;
    const app::Rect r{100, 50, 100 + c.box_w * c.zoom, 50 + 100 * c.zoom};
    const canvas::TextLayout t = canvas::lay_out_text(n, r, c.zoom);
    EXPECT_FLOAT_EQ(t.size, 16 * c.zoom) << c.name;
    EXPECT_FLOAT_EQ(t.line_height, 1.3f * 16 * c.zoom) << c.name;
    std::vector<std::string> got;
    for (const auto& l : t.lines) got.push_back(l.text);
    EXPECT_EQ(got, c.lines) << c.name;
    for (size_t i = 0; i < t.lines.size(); ++i) {
      EXPECT_FLOAT_EQ(t.lines[i].top, 50 + static_cast<float>(i) * t.line_height) << c.name;
      EXPECT_FLOAT_EQ(t.lines[i].x, 100) << c.name;
    }
  }
}

TEST(Paint, TextBreaksWhereTheLayoutDidAtEveryZoom) {
  // Every text of the sample workspace, laid out as stored files are, painted at four zooms:
  // as many lines as the layout counted when it sized the box, so a box sized by its text is
  // exactly filled.
  seed::Starter starter = seed::starter();
  size_t texts = 0, sized = 0;
  bool erp = false;
  for (model::File& f : starter.workspace.files) {
    layout::layout_file(f);
    for (const model::Node& n : f.nodes) {
      if (n.kind != NodeKind::Text || n.text.empty()) continue;
      ++texts;
      erp = erp || n.text == "ERP and CRM shaped around how you work.";
      const size_t want = std::max<size_t>(
          fonts::wrap_line_count(n.text, std::max(n.w, 4.0f), n.style.font_weight, n.style.font_size), 1);
      const bool fills = n.style.hug_height && n.h == std::ceil(n.style.font_size * static_cast<float>(want) * 1.3f);
      if (fills) ++sized;
      for (float zoom : {0.5f, 1.0f, 2.0f, 4.0f}) {
        if (n.style.font_size * zoom < 3.0f) continue;  // grey bars, not lines
        const app::Rect r{37.0f, 11.0f, 37.0f + n.w * zoom, 11.0f + n.h * zoom};
        const canvas::TextLayout t = canvas::lay_out_text(n, r, zoom);
        EXPECT_EQ(t.lines.size(), want) << n.text << " at zoom " << zoom;
        if (fills && !t.lines.empty()) {
          const float bottom = t.lines.back().top + t.line_height;
          EXPECT_LE(bottom, r.y1 + 0.01f) << n.text << " at zoom " << zoom;
          EXPECT_GT(bottom, r.y1 - zoom) << n.text << " at zoom " << zoom << ": the box is not filled";
        }
      }
    }
  }
  EXPECT_GT(texts, 10u);
  EXPECT_GT(sized, 5u);
  EXPECT_TRUE(erp) << "the sample's hero text is among them";
}

TEST(Paint, TextAlignment) {
  const float w1 = fonts::text_width("ab", 400, 16);
  struct Case {
    model::Align align;
    float box_w;
    bool hug;
    float want_x;
  };
  // Not wrapping, or wrapping no wider than the box: aligned in the box. A word wider than
  // the box: aligned in the wrap width (the word's width + 1).
  const float word = fonts::longest_word("abcdefghij", 400, 16) + 1;
  const std::vector<Case> cases = {
      {model::Align::Start, 200, false, 0},
      {model::Align::Center, 200, false, (200 - w1) / 2},
      {model::Align::End, 200, false, 200 - w1},
      {model::Align::End, 200, true, 200 - w1},
  };
  for (const Case& c : cases) {
    model::Node n = scene::text("t", {}, 0, 0, "ab", 16);
    n.style.hug_width = c.hug;
    n.style.text_align = c.align;
    const auto t = canvas::lay_out_text(n, app::Rect{0, 0, c.box_w, 40}, 1);
    EXPECT_FLOAT_EQ(t.lines.at(0).x, c.want_x) << static_cast<int>(c.align);
  }
  model::Node n = scene::text("t", {}, 0, 0, "abcdefghij", 16);
  n.style.hug_width = false;
  n.style.text_align = model::Align::End;
  const auto t = canvas::lay_out_text(n, app::Rect{0, 0, 20, 40}, 1);
  EXPECT_FLOAT_EQ(t.lines.at(0).x, word - fonts::text_width("abcdefghij", 400, 16));
}

TEST(Paint, TitleCutsStepByStep) {
  // Seven points per character, "…" included.
  auto width = [](std::string_view t) { return 7.0f * static_cast<float>(util::utf8_count(t)); };
  struct Case {
    std::string name;
    float available;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"Artboard", 60, "Artboard"},  // 56 fits
      {"Artboard", 42, "Artbo…"},    // first cut: two off, "…" on
      {"Artboard", 40, "Artb…"},     // then one more at a time
      {"Artboard", 30, "Art…"},
      {"Artboard", 0, "Ar…"},  // never below two characters
      {"Ab", 0, "Ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(canvas::fit_title(c.name, c.available, width), c.want) << c.available;
}

TEST(Paint, Pulse) {
  EXPECT_FLOAT_EQ(canvas::pulse(0.3f), 1.0f);
  EXPECT_FLOAT_EQ(canvas::pulse(1.3f), 1.0f);
  EXPECT_FLOAT_EQ(canvas::pulse(-0.7f), 1.0f);
  EXPECT_FLOAT_EQ(canvas::pulse(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(canvas::pulse(0.45f), 0.5f);
  EXPECT_FLOAT_EQ(canvas::pulse(0.8f), 0.0f);
}

class Tree : public ::testing::Test {
 protected:
  // Paints page A of the scene onto a canvas at (0, 0) of 1000 × 800; the hit lists.
  canvas::Hits paint(scene::Scene& s, bool with_hub = true) {
    canvas::Hits hits;
    scene::Frame f(ui);
    canvas::glyphs().begin_frame(&ui.fake);
    const app::Children children(s.file());
    canvas::Painter p{s.app, f.dl(), children, with_hub ? &*s.hub : nullptr, 1.0f, hits};
    for (const model::Node* root : s.file().roots_on(*s.app.page)) canvas::draw_tree(p, *root, area, ImVec2(0, 0), 1.0f);
    canvas::glyphs().flush();
    return hits;
  }
  static std::vector<std::string> ids(const std::vector<std::pair<std::string, app::Rect>>& list) {
    std::vector<std::string> out;
    for (const auto& [id, r] : list) out.push_back(id);
    return out;
  }
  headless::Context ui;
  app::Rect area{0, 0, 1000, 800};
};

TEST_F(Tree, HitListsInPaintingOrderClippedToTheArtboard) {
  scene::Scene s;
  s.app.zoom = 1;
  s.app.pan = {0, 0};
  s.add(node("board", NodeKind::Artboard, {}, 100, 100, 200, 100));
  s.add(node("frame", NodeKind::Frame, "board", 150, 50, 100, 100));   // sticks out at the right and bottom
  s.add(node("inner", NodeKind::Rect, "frame", -60, 0, 100, 20));     // outside its frame, inside the artboard
  s.add(node("hidden", NodeKind::Frame, "board", 0, 0, 50, 50));
  s.add(node("under-hidden", NodeKind::Rect, "hidden", 0, 0, 10, 10));
  s.add(node("locked", NodeKind::Rect, "board", 0, 60, 10, 10));
  s.add(node("second", NodeKind::Artboard, {}, 400, 100, 100, 100));
  s.add(scene::text("root-text", {}, 600, 100, "Hi", 16));
  s.add(node("elsewhere", NodeKind::Artboard, {}, 0, 0, 10, 10), s.page_b);
  s.build();
  s.file().node_mut("hidden")->visible = false;
  s.file().node_mut("locked")->locked = true;
  const canvas::Hits hits = paint(s);
  EXPECT_EQ(ids(hits.nodes), (std::vector<std::string>{"board", "frame", "inner", "locked", "second", "root-text"}));
  EXPECT_EQ(ids(hits.titles), (std::vector<std::string>{"board", "second", "root-text"}));
  auto rect_of = [&](std::string_view id) {
    for (const auto& [i, r] : hits.nodes)
      if (i == id) return r;
    return app::Rect{};
  };
  EXPECT_EQ(rect_of("board"), (app::Rect{100, 100, 300, 200}));
  // Children are clipped to the artboard, not to their own parents.
  EXPECT_EQ(rect_of("frame"), (app::Rect{250, 150, 300, 200}));
  EXPECT_EQ(rect_of("inner"), (app::Rect{190, 150, 290, 170}));
  // Titles stand above their roots, at least 30 points wide when cut.
  for (const auto& [id, r] : hits.titles) EXPECT_FLOAT_EQ(r.y1, (id == "root-text" ? 100.0f : 100.0f) - 6.0f) << id;
  EXPECT_TRUE(paint(s, false).titles.empty()) << "thumbnails have no titles";
}

TEST_F(Tree, RootsOffTheCanvasAreClippedToIt) {
  scene::Scene s;
  s.app.zoom = 2;
  s.app.pan = {0, 0};
  s.add(node("board", NodeKind::Artboard, {}, 450, 350, 100, 100));  // 900…1100 × 700…900 on screen
  s.add(node("child", NodeKind::Rect, "board", 60, 60, 20, 20));     // 1020…1060: off the canvas
  s.build();
  const canvas::Hits hits = paint(s);
  ASSERT_EQ(hits.nodes.size(), 2u);
  EXPECT_EQ(hits.nodes[0].second, (app::Rect{900, 700, 1000, 800}));
  EXPECT_EQ(hits.nodes[1].second.w(), 0.0f);
  EXPECT_EQ(hits.nodes[1].second.h(), 0.0f);
}

TEST_F(Tree, LoopsAndDepthEndTheWalk) {
  scene::Scene s;
  s.add(node("board", NodeKind::Artboard, {}, 0, 0, 100, 100));
  std::string parent = "board";
  for (int i = 0; i < 250; ++i) {
    s.add(node("n" + std::to_string(i), NodeKind::Frame, parent, 0, 0, 10, 10));
    parent = "n" + std::to_string(i);
  }
  s.build();
  const canvas::Hits hits = paint(s);
  // The root and 200 levels below it.
  EXPECT_EQ(hits.nodes.size(), 201u);
  // A loop put in behind the repair's back: "n0" under "n1" under "n0" is walked once.
  s.file().nodes.resize(3);
  s.file().nodes[1].parent = "n1";
  s.file().nodes[2].parent = "n0";
  s.file().nodes[1].parent = "board";
  s.file().nodes.push_back(node("again", NodeKind::Rect, "n1", 0, 0, 1, 1));
  s.file().nodes.back().id = "n0";  // a second node with n0's id under n1
  s.file().reindex();
  const canvas::Hits loop = paint(s);
  EXPECT_EQ(ids(loop.nodes), (std::vector<std::string>{"board", "n0", "n1"}));
}

TEST_F(Tree, NodeRectOnlyOnThePageShown) {
  scene::Scene s;
  s.app.zoom = 2;
  s.app.pan = {10, 20};
  s.add(node("board", NodeKind::Artboard, {}, 100, 50, 300, 200));
  s.add(node("child", NodeKind::Rect, "board", 10, 20, 30, 40));
  s.add(node("other", NodeKind::Artboard, {}, 0, 0, 10, 10), s.page_b);
  s.build();
  EXPECT_EQ(canvas::node_rect(s.app, s.file(), "child", ImVec2(5, 5)), (app::Rect{5 + 10 + 220, 5 + 20 + 140, 5 + 10 + 280, 5 + 20 + 220}));
  EXPECT_FALSE(canvas::node_rect(s.app, s.file(), "other", ImVec2(0, 0)).has_value());
  EXPECT_FALSE(canvas::node_rect(s.app, s.file(), "missing", ImVec2(0, 0)).has_value());
}

TEST_F(Tree, AgentTitlesLeaveRoomForTheMarks) {
  // A wide artboard loses 190 points of its title's room, a narrow one 60, never below 30.
  struct Case {
    float width;
    bool agent;
    float room;
  };
  const std::vector<Case> cases = {{500, false, 500}, {500, true, 310}, {200, true, 140}, {80, true, 30}};
  for (const Case& c : cases) {
    scene::Scene s;
    s.app.zoom = 1;
    s.app.pan = {0, 0};
    model::Node b = node("board", NodeKind::Artboard, {}, 0, 100, c.width, 100);
    b.name = std::string(200, 'W');
    s.add(b);
    s.build();
    if (c.agent) s.app.agent_artboards["board"] = "Claude";
    const canvas::Hits hits = paint(s);
    ASSERT_EQ(hits.titles.size(), 1u);
    EXPECT_LE(hits.titles[0].second.w(), c.room) << c.width;
    EXPECT_GT(hits.titles[0].second.w(), c.room - 30) << c.width;
  }
}

TEST_F(Tree, GlyphsStayInsideTheLaidOutBox) {
  for (float zoom : {1.0f, 4.0f, 0.5f}) {
    scene::Scene s;
    s.app.zoom = zoom;
    s.app.pan = {0, 0};
    s.add(node("board", NodeKind::Artboard, {}, 10, 10, 220, 120));
    model::Node t = scene::text("t", "board", 10, 10, "Hello, Quartz jig!\nSecond line gy", 16);
    s.add(t);
    s.build();
    const model::Node& laid = *s.file().node("t");
    ASSERT_GT(laid.w, 0);
    ASSERT_FLOAT_EQ(laid.h, std::ceil(16 * 2 * 1.3f));
    const app::Rect box{(10 + 10) * zoom, (10 + 10) * zoom, (20 + laid.w) * zoom, (20 + laid.h) * zoom};
    const canvas::TextLayout layout = canvas::lay_out_text(laid, box, zoom);
    ASSERT_EQ(layout.lines.size(), 2u);
    size_t n = 0;
    for (const canvas::TextLine& line : layout.lines)
      for (const ImVec4& g : canvas::glyphs().boxes(line.text, 400, layout.size, 1.0f, line.x, line.top + layout.baseline)) {
        ++n;
        // Ink may reach a pixel past the advance of the last glyph.
        EXPECT_GE(g.x, box.x0 - 1) << zoom;
        EXPECT_LE(g.z, box.x1 + 1) << zoom;
        EXPECT_GE(g.y, box.y0) << zoom;
        EXPECT_LE(g.w, box.y1) << zoom;
      }
    EXPECT_EQ(n, std::string("Hello,Quartzjig!Secondlinegy").size()) << zoom;
  }
}

// 日本語 has no glyph in the carried faces: the machine's face draws it (also while the text is
// typed in place, which draws through the same cache), each character inside the 0.6 em the
// layout measures for it and inside the line.
TEST_F(Tree, GlyphsTheCarriedFacesLackComeFromTheMachinesFaceInTheirLaidOutRoom) {
  const std::string text = "A\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E" "b";  // A日本語b
  for (float zoom : {1.0f, 4.0f}) {
    const float size = 16 * zoom, x = 10.0f, baseline = 40.0f;
    const auto boxes = canvas::glyphs().boxes(text, 400, size, 1.0f, x, baseline);
    ASSERT_EQ(boxes.size(), 5u) << zoom;
    const float a = fonts::advance(U'A', 400, size), cell = 0.6f * size;
    for (int i = 0; i < 3; ++i) {
      const ImVec4& g = boxes[static_cast<size_t>(i) + 1];
      const float left = x + a + cell * static_cast<float>(i);
      EXPECT_GE(g.x, left - 1) << zoom << " character " << i;
      EXPECT_LE(g.z, left + cell + 1) << zoom << " character " << i;
      EXPECT_GT(g.z - g.x, cell * 0.5f) << zoom << " character " << i;
      // Between the line's top and bottom (line height 1.3 em, the baseline 0.35 em under its
      // middle).
      EXPECT_GE(g.y, baseline - 1.0f * size) << zoom;
      EXPECT_LE(g.w, baseline + 0.3f * size) << zoom;
    }
    // The b stands past the three cells, where the layout puts it.
    EXPECT_GE(boxes[4].x, x + a + 3 * cell - 1) << zoom;
  }
}

TEST(Glyphs, CacheHitsWhenTheSameTextIsDrawnAgain) {
  platform::Fake fake;
  canvas::Glyphs g;
  g.begin_frame(&fake);
  const auto first = g.boxes("abcabc", 400, 13.0f, 1.0f, 0.5f, 20.0f);
  EXPECT_EQ(first.size(), 6u);
  const uint64_t misses = g.misses;
  EXPECT_GE(misses, 3u);  // a, b and c, at their sub-pixel phases
  EXPECT_LE(misses, 6u);
  g.flush();
  EXPECT_EQ(fake.textures.size(), 1u);
  EXPECT_GT(fake.uploaded_rows, 0u);
  const uint64_t rows = fake.uploaded_rows;
  g.begin_frame(&fake);
  g.boxes("abcabc", 400, 13.0f, 1.0f, 0.5f, 20.0f);
  g.flush();
  EXPECT_EQ(g.misses, misses);
  EXPECT_EQ(g.hits, 6u + (6u - misses));
  EXPECT_EQ(fake.uploaded_rows, rows) << "nothing new to send";
  // Bold is another face; a glyph of no face draws nothing.
  g.boxes("a", 700, 13.0f, 1.0f, 0.0f, 20.0f);
  EXPECT_EQ(g.misses, misses + 1);
  EXPECT_TRUE(g.boxes("\x01", 400, 13.0f, 1.0f, 0, 20).empty());
  // A symbol comes from the fallback face.
  ASSERT_TRUE(canvas::Glyphs::face_for(U'♜', 400).has_value());
  EXPECT_EQ(canvas::Glyphs::face_for(U'♜', 400)->first, size_t{fonts::kNotoSansSymbols2});
  EXPECT_EQ(canvas::Glyphs::face_for(U'a', 600)->first, size_t{fonts::kInterSemiBold});
}

TEST(Glyphs, AFullCacheStartsAgainAtTheNextFrame) {
  platform::Fake fake;
  canvas::Glyphs g;
  g.begin_frame(&fake);
  // Large glyphs at many sizes until the pages run out.
  std::string alphabet;
  for (char c = 'A'; c <= 'Z'; ++c) alphabet += c;
  size_t drawn = 0;
  for (int size = 100; size < 192 && g.pages() <= canvas::Glyphs::kMaxPages; ++size)
    drawn += g.boxes(alphabet, 400, static_cast<float>(size), 1.0f, 0, 200).size();
  EXPECT_EQ(g.pages(), canvas::Glyphs::kMaxPages);
  EXPECT_LT(drawn, 26u * 92u) << "some glyphs found no room";
  g.flush();
  g.begin_frame(&fake);
  EXPECT_EQ(g.glyph_count(), 0u);
  EXPECT_EQ(g.boxes("A", 400, 150, 1.0f, 0, 200).size(), 1u);
  EXPECT_EQ(fake.textures.size(), canvas::Glyphs::kMaxPages) << "the textures are kept";
}

}  // namespace

namespace {

// Paints page A of the scene over `area` onto the draw list, as the canvas does. The glyph layer
// is left for the caller to flush.
void paint_page(headless::Context& ui, scene::Scene& s, ImDrawList* dl, app::Rect area = app::Rect{0, 0, 1000, 800}) {
  canvas::glyphs().begin_frame(&ui.fake);
  canvas::Hits hits;
  const app::Children children(s.file());
  canvas::Painter p{s.app, dl, children, nullptr, 1.0f, hits};
  for (const model::Node* root : s.file().roots_on(*s.app.page)) canvas::draw_tree(p, *root, area, ImVec2(0, 0), 1.0f);
}

// The draw calls of painting page A: "G" for glyphs, "A" for the interface's own texture
// (shapes), empty calls left out.
std::string draw_calls(headless::Context& ui, scene::Scene& s) {
  std::string out;
  scene::Frame f(ui);
  ImDrawList* dl = f.dl();
  const int first = dl->CmdBuffer.Size;
  paint_page(ui, s, dl);
  canvas::glyphs().flush();
  for (int i = std::max(first - 1, 0); i < dl->CmdBuffer.Size; ++i) {
    const ImDrawCmd& c = dl->CmdBuffer[i];
    if (c.ElemCount == 0) continue;
    const char kind = c.TextureId == ImGui::GetIO().Fonts->TexID ? 'A' : 'G';
    if (out.empty() || out.back() != kind) out += kind;
  }
  return out;
}

TEST_F(Tree, TextsShareDrawCallsYetStayInPaintingOrder) {
  struct Case {
    const char* name;
    float cover_x;  // where a rectangle painted after the texts stands
    bool stroked;   // whether it has an outline
    std::string calls;
  };
  const std::vector<Case> cases = {
      // Texts of many cells in one call, above the shapes they do not touch; the cells painted
      // while texts are gathered join them, drawn with the glyphs' texture.
      {"nothing covers the texts", 900, false, "AG"},
      // A plain rectangle over the first text joins the gathered texts, after them.
      {"a later plain shape covers a text", 20, false, "AG"},
      // An outlined one stays with the shapes: the texts before it go down first.
      {"a later outlined shape covers a text", 20, true, "AGA"},
  };
  for (const Case& c : cases) {
    scene::Scene s;
    s.app.zoom = 1;
    s.app.pan = {0, 0};
    s.add(node("board", NodeKind::Artboard, {}, 0, 0, 1000, 700));
    for (int i = 0; i < 20; ++i) {
      model::Node cell = node("cell" + std::to_string(i), NodeKind::Rect, "board", 10 + 40.0f * i, 10, 30, 30);
      cell.style.fill = "#eeeeee";
      s.add(cell);
      s.add(scene::text("t" + std::to_string(i), "board", 10 + 40.0f * i, 50, "Ab", 12));
    }
    model::Node cover = node("cover", NodeKind::Rect, "board", c.cover_x, 45, 30, 30);
    cover.style.fill = "#000000";
    if (c.stroked) {
      cover.style.stroke = "#ff0000";
      cover.style.stroke_width = 1;
    }
    s.add(cover);
    s.file().nodes.front().style.fill = "#ffffff";
    s.build();
    EXPECT_EQ(draw_calls(ui, s), c.calls) << c.name;
  }
}

// Views the scene at `zoom`, unpanned, and puts a white artboard "board" of w×h at the origin.
void add_white_board(scene::Scene& s, float zoom, float w, float h) {
  s.app.zoom = zoom;
  s.app.pan = {0, 0};
  model::Node board = node("board", NodeKind::Artboard, {}, 0, 0, w, h);
  board.style.fill = "#ffffff";
  s.add(board);
}

// The vertices painting page A adds.
int vertices(headless::Context& ui, scene::Scene& s) {
  scene::Frame f(ui);
  ImDrawList* dl = f.dl();
  const int before = dl->VtxBuffer.Size;
  paint_page(ui, s, dl);
  canvas::glyphs().flush();
  return dl->VtxBuffer.Size - before;
}

TEST_F(Tree, SmallRoundedFillsAreOneQuadEach) {
  struct Case {
    const char* name;
    float zoom;
    bool stroked;
    bool quads;  // one quad a dot
  };
  const std::vector<Case> cases = {
      {"a few pixels large", 1, false, true},
      {"past the largest size drawn as one quad", 2, false, false},
      {"with an outline on top", 1, true, false},
  };
  for (const Case& c : cases) {
    scene::Scene s;
    add_white_board(s, c.zoom, 400, 300);
    for (int i = 0; i < 40; ++i) {
      model::Node dot = node("dot" + std::to_string(i), NodeKind::Ellipse, "board", 3.3f + 11.0f * i, 20, 10, 10);
      dot.style.fill = "#e5484d";
      if (c.stroked) {
        dot.style.stroke = "#000000";
        dot.style.stroke_width = 1;
      }
      s.add(dot);
    }
    s.build();
    const int n = vertices(ui, s);
    // The artboard's shadow strips and fill, then 4 vertices a dot; a polygon with its
    // anti-aliased fringe takes far more.
    if (c.quads)
      EXPECT_LE(n, 16 + 40 * 4) << c.name;
    else
      EXPECT_GT(n, 40 * 12) << c.name;
  }
}

TEST_F(Tree, RoundedFillsAreRasterisedOncePerSizeAndPlace) {
  platform::Fake fake;
  canvas::Glyphs g;
  g.begin_frame(&fake);
  scene::Frame f(ui);
  ImDrawList& dl = *f.dl();
  // A 10 × 10 dot rounded by 4, on whole pixels: its middle is full, its corner pixel empty.
  ASSERT_TRUE(g.draw_rounded(&dl, 20, 30, 30, 40, 4, 1.0f, IM_COL32_WHITE));
  EXPECT_EQ(g.shapes_rasterised, 1u);
  const auto& px = g.page_pixels(0);
  // Find the dot, the only slot so far besides the white block in the page's corner: the box
  // around its ink.
  const size_t side = canvas::Glyphs::kPageSize;
  int x0 = 64, y0 = 64, x1 = -1, y1 = -1;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if ((x >= 4 || y >= 4) && px[(static_cast<size_t>(y) * side + static_cast<size_t>(x)) * 4 + 3] > 0) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  ASSERT_EQ(x1 - x0, 9);
  ASSERT_EQ(y1 - y0, 9);
  auto alpha = [&](int x, int y) {
    return static_cast<int>(px[(static_cast<size_t>(y0 + y) * side + static_cast<size_t>(x0 + x)) * 4 + 3]);
  };
  EXPECT_EQ(alpha(5, 5), 255);
  EXPECT_EQ(alpha(0, 5), 255) << "the middle of an edge";
  EXPECT_EQ(alpha(0, 0), 0) << "the corner is cut";
  EXPECT_GT(alpha(1, 1), 0);
  EXPECT_LT(alpha(1, 1), 255);
  // The same shape elsewhere on whole pixels, and again: no new rasterising.
  EXPECT_TRUE(g.draw_rounded(&dl, 120.0f, 80.0f, 130.0f, 90.0f, 4, 1.0f, IM_COL32_WHITE));
  EXPECT_EQ(g.shapes_rasterised, 1u);
  // A quarter of a pixel further is another place within the pixel.
  EXPECT_TRUE(g.draw_rounded(&dl, 120.25f, 80.0f, 130.25f, 90.0f, 4, 1.0f, IM_COL32_WHITE));
  EXPECT_EQ(g.shapes_rasterised, 2u);
  EXPECT_EQ(g.shapes_drawn, 3u);
  // Too large, or no corner to round: drawn otherwise.
  EXPECT_FALSE(g.draw_rounded(&dl, 0, 0, 17, 10, 4, 1.0f, IM_COL32_WHITE));
  EXPECT_FALSE(g.draw_rounded(&dl, 0, 0, 10, 10, 0.4f, 1.0f, IM_COL32_WHITE));
  EXPECT_EQ(g.shapes_drawn, 3u);
  // Glyph counters are not touched.
  EXPECT_EQ(g.hits + g.misses, 0u);
}

TEST_F(Tree, TheBackgroundLeavesOutTheLargestOpaqueRoot) {
  // Two roots at zoom 2 on a 1000 × 800 area: "big" (100…700 × 100…500 on screen, its right
  // part past the area's edge when moved) and "small" (20…60 × 600…640).
  struct Case {
    const char* name;
    std::string fill;
    float radius;
    float opacity;
    bool visible;
    std::optional<app::Rect> hole;
  };
  const std::vector<Case> cases = {
      {"an opaque square artboard", "#ffffff", 0, 1, true, app::Rect{100, 100, 700, 500}},
      {"rounded corners show what is under them", "#ffffff", 4, 1, true, app::Rect{20, 600, 60, 640}},
      {"a see-through fill", "#ffffff80", 0, 1, true, app::Rect{20, 600, 60, 640}},
      {"a faded artboard", "#ffffff", 0, 0.5f, true, app::Rect{20, 600, 60, 640}},
      {"a hidden artboard", "#ffffff", 0, 1, false, app::Rect{20, 600, 60, 640}},
  };
  for (const Case& c : cases) {
    scene::Scene s;
    s.app.zoom = 2;
    s.app.pan = {0, 0};
    model::Node big = node("big", NodeKind::Artboard, {}, 50, 50, 300, 200);
    big.style.fill = c.fill;
    big.style.radius = c.radius;
    big.style.opacity = c.opacity;
    s.add(big);
    model::Node small = node("small", NodeKind::Rect, {}, 10, 300, 20, 20);
    small.style.fill = "#000000";
    s.add(small);
    s.build();
    s.file().node_mut("big")->visible = c.visible;
    const auto roots = s.file().roots_on(*s.app.page);
    const auto hole = canvas::opaque_root(s.app, roots, ImVec2(0, 0), area);
    ASSERT_EQ(hole.has_value(), c.hole.has_value()) << c.name;
    EXPECT_EQ(*hole, *c.hole) << c.name;
    // The background's pieces cover the area but the hole, each pixel once.
    scene::Frame f(ui);
    ImDrawList* dl = f.dl();
    const int before = dl->VtxBuffer.Size;
    canvas::paint_background(dl, area, IM_COL32(1, 2, 3, 255), hole);
    const int n = dl->VtxBuffer.Size - before;
    ASSERT_EQ(n % 4, 0) << c.name;
    double covered = 0;
    for (int q = before; q < dl->VtxBuffer.Size; q += 4) {
      const ImVec2 a = dl->VtxBuffer[q].pos, b = dl->VtxBuffer[q + 2].pos;
      covered += static_cast<double>(b.x - a.x) * (b.y - a.y);
      for (int k = 0; k < 4; ++k) {
        const ImVec2 p = dl->VtxBuffer[q + k].pos;
        EXPECT_TRUE(area.contains(p.x, p.y)) << c.name;
      }
      const app::Rect piece{a.x, a.y, b.x, b.y};
      EXPECT_EQ(piece.intersect(*hole).w() * piece.intersect(*hole).h(), 0.0f) << c.name;
    }
    EXPECT_DOUBLE_EQ(covered, 1000.0 * 800.0 - hole->w() * hole->h()) << c.name;
  }
  // Past the area's edge the hole is what is seen of the root; with no root, one piece.
  scene::Scene s;
  s.app.zoom = 2;
  s.app.pan = {600, 0};
  model::Node big = node("big", NodeKind::Artboard, {}, 50, 50, 300, 200);
  big.style.fill = "#ffffff";
  s.add(big);
  s.build();
  const auto hole = canvas::opaque_root(s.app, s.file().roots_on(*s.app.page), ImVec2(0, 0), area);
  ASSERT_TRUE(hole.has_value());
  EXPECT_EQ(*hole, (app::Rect{700, 100, 1300, 500}));
  scene::Frame f(ui);
  ImDrawList* dl = f.dl();
  int before = dl->VtxBuffer.Size;
  canvas::paint_background(dl, area, IM_COL32(1, 2, 3, 255), hole);
  EXPECT_EQ(dl->VtxBuffer.Size - before, 3 * 4) << "above, below and left of it";
  before = dl->VtxBuffer.Size;
  canvas::paint_background(dl, area, IM_COL32(1, 2, 3, 255), std::nullopt);
  EXPECT_EQ(dl->VtxBuffer.Size - before, 4);
}

TEST_F(Tree, GreyBarsAreOneQuadCoveringThePixelsTheirRectanglesWould) {
  platform::Fake fake;
  canvas::Glyphs g;
  g.begin_frame(&fake);
  scene::Frame f(ui);
  ImDrawList& dl = *f.dl();
  // The pixels of the page's only pattern, as rows of '#' and '.'.
  auto pattern = [&] {
    const auto& px = g.page_pixels(0);
    const size_t side = canvas::Glyphs::kPageSize;
    std::vector<std::string> rows;
    for (size_t y = 0; y < 64; ++y) {
      std::string row;
      for (size_t x = 0; x < 64; ++x)
        if ((x >= 5 || y >= 5) && px[(y * side + x) * 4 + 3] == 255) row.resize(x + 1, '.'), row[x] = '#';
      if (!row.empty()) rows.push_back(row.substr(std::min(row.find('#'), size_t{5})));
    }
    return rows;
  };
  // Two bars: columns whose centres lie in 10.2…15.7 (10 to 15) and 10.2…13.5 (10 to 12, the
  // centre 13.5 on the right edge is outside); rows 20.5…21.5 (21: a centre on the top edge is
  // the shape's above) and 22.9…24.1 (23).
  const std::vector<app::Rect> bars = {{10.2f, 20.5f, 15.7f, 21.5f}, {10.2f, 22.9f, 13.5f, 24.1f}};
  const int before = dl.VtxBuffer.Size;
  ASSERT_TRUE(g.draw_bars(&dl, bars, 1.0f, IM_COL32_WHITE));
  ASSERT_EQ(dl.VtxBuffer.Size - before, 4) << "one quad";
  EXPECT_EQ(pattern(), (std::vector<std::string>{"######", "###"})) << "row 22 is left empty between them";
  // The quad stands on the covered pixels' corners.
  EXPECT_EQ(dl.VtxBuffer[before].pos.x, 10.0f);
  EXPECT_EQ(dl.VtxBuffer[before].pos.y, 21.0f);
  EXPECT_EQ(dl.VtxBuffer[before + 2].pos.x, 16.0f);
  EXPECT_EQ(dl.VtxBuffer[before + 2].pos.y, 24.0f);
  EXPECT_EQ(g.shapes_rasterised, 1u);
  // The same pattern elsewhere is drawn from the cache.
  const std::vector<app::Rect> moved = {{110.1f, 70.6f, 115.6f, 71.6f}, {110.1f, 73.0f, 113.4f, 74.0f}};
  EXPECT_TRUE(g.draw_bars(&dl, moved, 1.0f, IM_COL32_WHITE));
  EXPECT_EQ(g.shapes_rasterised, 1u);
  EXPECT_EQ(g.shapes_drawn, 2u);
  // Drawn otherwise: bars that would blend twice on a row, bars not sharing their left edge, or
  // larger than a pattern may be.
  struct Case {
    const char* name;
    std::vector<app::Rect> bars;
  };
  const std::vector<Case> refused = {
      {"overlapping rows", {{0, 0, 10, 1.6f}, {0, 1.2f, 6, 2.8f}}},
      {"different left edges", {{0, 0, 10, 1}, {3, 2, 6, 3}}},
      {"too wide", {{0, 0, 40, 1}}},
      {"too tall", {{0, 0, 10, 1}, {0, 39, 10, 40}}},
  };
  for (const Case& c : refused) EXPECT_FALSE(g.draw_bars(&dl, c.bars, 1.0f, IM_COL32_WHITE)) << c.name;
  // Bars covering no pixel's centre draw nothing and are done.
  const int now = dl.VtxBuffer.Size;
  EXPECT_TRUE(g.draw_bars(&dl, {{5.6f, 5.6f, 6.4f, 6.4f}}, 1.0f, IM_COL32_WHITE));
  EXPECT_EQ(dl.VtxBuffer.Size, now);
}

TEST_F(Tree, SmallTextsAreOneQuadOfBarsEach) {
  scene::Scene s;
  add_white_board(s, 0.25f, 2000, 400);
  // 9-point texts of two lines at a quarter: 2.25 pixels, two grey bars each.
  for (int i = 0; i < 40; ++i) s.add(scene::text("t" + std::to_string(i), "board", 3.3f + 41.0f * i, 20, "Aa\nBb", 9));
  s.build();
  EXPECT_LE(vertices(ui, s), 16 + 40 * 4);
}

// A small frame whose children are all small leaves (solid rectangles, small rounded fills,
// grey bars) is painted as one picture, blended as the children would be one by one; a child
// painted another way (an outline) paints the group child by child. Every child keeps its hit.
TEST_F(Tree, SmallGroupsOfLeavesArePaintedAsOnePicture) {
  auto build = [](scene::Scene& s, bool outlined) {
    add_white_board(s, 1, 400, 300);
    model::Node card = node("card", NodeKind::Frame, "board", 20.25f, 20.5f, 60, 60);
    card.style.fill = "#f4f5f7";
    s.add(card);
    model::Node a = node("a", NodeKind::Rect, "card", 2, 2, 10, 10);
    a.style.fill = "#4c8dff";
    s.add(a);
    model::Node b = node("b", NodeKind::Rect, "card", 7, 2, 10, 10);  // half over a
    b.style.fill = "#e5484d";
    b.style.opacity = 0.5f;
    s.add(b);
    model::Node c = node("c", NodeKind::Ellipse, "card", 22, 2, 10, 10);
    c.style.fill = "#e5484d";
    if (outlined) {
      c.style.stroke = "#000000";
      c.style.stroke_width = 1;
    }
    s.add(c);
    s.add(scene::text("t", "card", 2, 20, "Aa", 2));
    for (int i = 0; i < 6; ++i) {
      model::Node r = node("r" + std::to_string(i), NodeKind::Rect, "card", 2.0f + 9.0f * static_cast<float>(i), 40, 6, 6);
      r.style.fill = "#1c1e1d";
      s.add(r);
    }
    s.build();
  };
  const std::vector<std::string> order{"board", "card", "a", "b", "c", "t", "r0", "r1", "r2", "r3", "r4", "r5"};

  scene::Scene s;
  build(s, false);
  canvas::glyphs().reset();
  {
  scene::Frame f(ui);
  ImDrawList* dl = f.dl();
  canvas::glyphs().begin_frame(&ui.fake);
  canvas::Hits hits;
  const app::Children children(s.file());
  canvas::Painter p{s.app, dl, children, nullptr, 1.0f, hits};
  for (const model::Node* root : s.file().roots_on(*s.app.page)) canvas::draw_tree(p, *root, area, ImVec2(0, 0), 1.0f);
  canvas::glyphs().flush();
  EXPECT_EQ(ids(hits.nodes), order);
  // The picture: the whole pixels the children reach, from a's left edge and the dot's top
  // row (22, 22) to the last small rectangle's right and bottom edges (73, 67).
  int at = -1;
  for (int i = 0; i + 2 < dl->VtxBuffer.Size; ++i)
    if (dl->VtxBuffer[i].pos.x == 22.0f && dl->VtxBuffer[i].pos.y == 22.0f && dl->VtxBuffer[i + 2].pos.x == 73.0f &&
        dl->VtxBuffer[i + 2].pos.y == 67.0f)
      at = i;
  ASSERT_GE(at, 0) << "no picture quad";
  const ImVec2 uv = dl->VtxBuffer[at].uv;
  const auto& px = canvas::glyphs().page_pixels(0);
  auto pixel = [&](int x, int y) {
    const size_t tx = static_cast<size_t>(std::lround(uv.x * canvas::Glyphs::kPageSize)) + static_cast<size_t>(x - 22);
    const size_t ty = static_cast<size_t>(std::lround(uv.y * canvas::Glyphs::kPageSize)) + static_cast<size_t>(y - 22);
    const uint8_t* q = &px[(ty * canvas::Glyphs::kPageSize + tx) * 4];
    return std::array<int, 4>{q[0], q[1], q[2], q[3]};
  };
  // a alone; a under half of b; b alone at half; nothing; the middle of the dot.
  EXPECT_EQ(pixel(25, 25), (std::array<int, 4>{0x4c, 0x8d, 0xff, 255}));
  const auto both = pixel(30, 25);
  EXPECT_NEAR(both[0], (0x4c + 0xe5) / 2, 1);
  EXPECT_NEAR(both[1], (0x8d + 0x48) / 2, 1);
  EXPECT_NEAR(both[2], (0xff + 0x4d) / 2, 1);
  EXPECT_EQ(both[3], 255);
  const auto half = pixel(35, 25);
  EXPECT_EQ((std::array<int, 3>{half[0], half[1], half[2]}), (std::array<int, 3>{0xe5, 0x48, 0x4d}));
  EXPECT_NEAR(half[3], 128, 1);
  EXPECT_EQ(pixel(23, 22)[3], 0);
  EXPECT_EQ(pixel(47, 27), (std::array<int, 4>{0xe5, 0x48, 0x4d, 255}));
  }
  const int pictured = vertices(ui, s);

  scene::Scene outlined;
  build(outlined, true);
  const int one_by_one = vertices(ui, outlined);
  // The board and the card, then one quad for the nine children; child by child, a quad or
  // more each and the outlined dot's polygon.
  EXPECT_LT(pictured + 9 * 4, one_by_one);
  EXPECT_EQ(ids(paint(outlined).nodes), order);
}

TEST_F(Tree, AnOpaqueBodyIsLeftOutWhereOpaqueChildrenHideIt) {
  scene::Scene s;
  add_white_board(s, 1, 400, 300);
  struct Kid {
    const char* id;
    NodeKind kind;
    float x, y, w, h, radius;
    const char* fill;
    float opacity;
  };
  const std::vector<Kid> kids = {
      {"card", NodeKind::Frame, 20, 20, 100, 80, 8, "#f4f5f7", 1},       // hides 29…111 × 29…91
      {"glass", NodeKind::Rect, 200, 20, 100, 80, 0, "#00000080", 1},    // see-through
      {"faded", NodeKind::Rect, 200, 150, 100, 80, 0, "#000000", 0.5f},  // see-through
      {"dot", NodeKind::Ellipse, 20, 150, 100, 100, 0, "#000000", 1},    // not a rectangle
      {"tiny", NodeKind::Rect, 150, 150, 8, 8, 0, "#000000", 1},         // too small to bother
      {"hidden", NodeKind::Rect, 150, 200, 40, 40, 0, "#000000", 1},
      {"past", NodeKind::Rect, 350, 250, 100, 100, 0, "#000000", 1},     // hides 351…399 × 251…299
  };
  for (const Kid& k : kids) {
    model::Node n = node(k.id, k.kind, "board", k.x, k.y, k.w, k.h);
    n.style.fill = k.fill;
    n.style.radius = k.radius;
    n.style.opacity = k.opacity;
    s.add(n);
  }
  s.build();
  s.file().node_mut("hidden")->visible = false;
  scene::Frame f(ui);
  ImDrawList* dl = f.dl();
  const int before = dl->VtxBuffer.Size;
  paint_page(ui, s, dl, area);
  // The artboard's white pieces: plain quads.
  const std::vector<app::Rect> holes = {{29, 29, 111, 91}, {351, 251, 399, 299}};
  double white = 0;
  for (int q = before; q + 3 < dl->VtxBuffer.Size; ++q) {
    if (dl->VtxBuffer[q].col != IM_COL32_WHITE) continue;
    const app::Rect piece{dl->VtxBuffer[q].pos.x, dl->VtxBuffer[q].pos.y, dl->VtxBuffer[q + 2].pos.x, dl->VtxBuffer[q + 2].pos.y};
    white += static_cast<double>(piece.w()) * piece.h();
    for (const app::Rect& h : holes) EXPECT_EQ(piece.intersect(h).w() * piece.intersect(h).h(), 0.0f);
    q += 3;
  }
  EXPECT_DOUBLE_EQ(white, 400.0 * 300.0 - 82.0 * 62.0 - 48.0 * 48.0);
}

}  // namespace

// New nodes from the creation tools: click or drag, sizes, positions inside containers,
// names and defaults, and the tool rail that picks the tool.
#include <gtest/gtest.h>

#include "canvas/editor.h"

namespace {

using editor::Editor;
using editor::node;
using model::NodeKind;

// The node the last creation made, as it was sent: the one node of the newest operation, and
// the one node selected.
model::Node created(Editor& e) {
  // Call this right after the creation under test: a later operation would become the newest one
  // and hide it.
  const std::vector<model::Node> sent = e.sent();
  EXPECT_EQ(sent.size(), 1u);
  // EXPECT_EQ does not stop the function, and ASSERT_EQ can't be used in one that returns a value.
  // Without this return, an empty list would go on to `front()`, which is undefined.
  if (sent.size() != 1) return model::Node{};
  EXPECT_EQ(e.selection(), std::vector<std::string>{sent.front().id});
  return sent.front();
}

TEST(Create, SizesPositionsAndParents) {
  // `start` and `end` are absolute canvas points, while the expected `x` and `y` are relative to
  // `parent` when there is one.
  struct Case {
    const char* what;
    NodeKind kind;
    app::Point start, end;
    std::optional<std::string> parent;
    float x, y, w, h;
  };
  // Positions and sizes are rounded to whole units. The drag from (110.4, 80) to (10, 20.5) has
  // its top left at (10, 20.5), which becomes (10, 21), and its size of 100.4 × 59.5 becomes 100 ×
  // 60. Inside the frame, 430.5 − 420 = 10.5 becomes 11. A width of 0.4 would round to 0 but is
  // kept at 1. One side longer than 3 is enough for a drag, as 3 × 10 shows.
  const Case cases[] = {
      {"frame by click", NodeKind::Frame, {10, 20}, {10, 20}, {}, 10, 20, 240, 160},
      {"3 × 3 is a click", NodeKind::Frame, {10, 20}, {13, 23}, {}, 10, 20, 240, 160},
      {"3 × 10 is a drag", NodeKind::Frame, {10, 20}, {13, 30}, {}, 10, 20, 3, 10},
      {"right to left", NodeKind::Rect, {110.4f, 80}, {10, 20.5f}, {}, 10, 21, 100, 60},
      {"mirror of it", NodeKind::Rect, {10, 20.5f}, {110.4f, 80}, {}, 10, 21, 100, 60},
      {"artboard by click", NodeKind::Artboard, {-5, -5}, {-5, -5}, {}, -5, -5, 1440, 900},
      {"ellipse by click", NodeKind::Ellipse, {0, 0}, {1, 1}, {}, 0, 0, 120, 120},
      {"text by click", NodeKind::Text, {7.5f, 8.4f}, {7.5f, 8.4f}, {}, 8, 8, 1, 1},
      {"image by click", NodeKind::Image, {0, 0}, {0, 0}, {}, 0, 0, 120, 120},
      {"inside a frame", NodeKind::Rect, {500, 300}, {500, 300}, "frame", 80, 100, 120, 120},
      {"dragged inside a frame", NodeKind::Ellipse, {430.5f, 210}, {480, 260}, "frame", 11, 10, 50, 50},
      {"half a unit wide", NodeKind::Rect, {0, 0}, {0.4f, 10}, {}, 0, 0, 1, 10},
  };
  for (const Case& c : cases) {
    // The frame's absolute position is (420, 200): its board at (400, 150) plus (20, 50).
    Editor e(editor::team({node("board", NodeKind::Artboard, {}, 400, 150, 600, 400),
                           node("frame", NodeKind::Frame, "board", 20, 50, 300, 300)}));
    // Both values differ from what is expected afterwards, so the checks for Select and Design
    // prove that create_node changed them. The kind comes from the argument, not from this tool.
    e.app().tool = app::Tool::Rectangle;
    e.app().panel_tab = app::PanelTab::Share;
    {
      // The block ends `h` before created() goes through the editor again.
      hub::Locked h = e.h();
      e.app().create_node(*h, *h->workspace.file("F1"), c.kind, c.start, c.end, c.parent);
    }
    const model::Node n = created(e);
    EXPECT_EQ(n.kind, c.kind) << c.what;
    EXPECT_EQ(n.parent, c.parent) << c.what;
    EXPECT_EQ(n.x, c.x) << c.what;
    EXPECT_EQ(n.y, c.y) << c.what;
    EXPECT_EQ(n.w, c.w) << c.what;
    EXPECT_EQ(n.h, c.h) << c.what;
    EXPECT_EQ(e.app().tool, app::Tool::Select) << c.what;
    EXPECT_EQ(e.app().panel_tab, app::PanelTab::Design) << c.what;
    // Each case has its own editor, so this counts the steps of a single creation.
    EXPECT_EQ(e.app().history.undo.size(), 1u) << c.what;
  }
}

TEST(Create, NamesAndDefaults) {
  Editor e(editor::team({node("e1", NodeKind::Ellipse, {}, 0, 0, 10, 10), node("e2", NodeKind::Ellipse, {}, 0, 0, 10, 10),
                         node("Ellipse 9", NodeKind::Ellipse, {}, 0, 0, 10, 10), node("r", NodeKind::Rect, {}, 0, 0, 10, 10)}));
  // Start and end are the same point, so each node is made as by a click with its default size.
  // `h` is released on return, before created() runs.
  auto make = [&](NodeKind kind) {
    hub::Locked h = e.h();
    e.app().create_node(*h, *h->workspace.file("F1"), kind, {0, 0}, {0, 0}, std::nullopt);
  };
  make(NodeKind::Ellipse);
  model::Node n = created(e);
  // Three ellipses exist, so the new one is number 4. "Ellipse 9" counts as one more ellipse and
  // its number is not continued.
  EXPECT_EQ(n.name, "Ellipse 4") << "counted, whatever the others are called";
  EXPECT_EQ(n.style.fill, "#d9d9d9");
  EXPECT_EQ(n.style.color, "#111111");
  EXPECT_EQ(n.style.font_size, 16.0f);
  EXPECT_EQ(n.style.opacity, 1.0f);
  EXPECT_EQ(n.page, "PA");

  make(NodeKind::Rect);
  EXPECT_EQ(created(e).name, "Rectangle 2");
  make(NodeKind::Artboard);
  n = created(e);
  EXPECT_EQ(n.name, "Artboard 1");
  EXPECT_EQ(n.style.fill, "#ffffff");
  EXPECT_EQ(n.page, "PA");
  make(NodeKind::Frame);
  n = created(e);
  EXPECT_EQ(n.name, "Frame 1");
  EXPECT_EQ(n.style.fill, "#ffffff");
  EXPECT_EQ(n.style.stroke, "#e4e4e7");
  EXPECT_EQ(n.style.stroke_width, 1.0f);
  make(NodeKind::Image);
  n = created(e);
  EXPECT_EQ(n.name, "Image 1");
  EXPECT_EQ(n.style.fill, std::nullopt);

  // A deleted ellipse lets the next name repeat one still there.
  ASSERT_TRUE(e.h()->submit(model::Actor{model::Actor::Member{"U1"}}, ops::DeleteNodes{"F1", {"e1"}}));
  // Four ellipses less the deleted one leave three, so the number 4 is given out again.
  make(NodeKind::Ellipse);
  EXPECT_EQ(created(e).name, "Ellipse 4");
}

TEST(Create, TextStartsEditingInPlace) {
  Editor e(editor::team({node("board", NodeKind::Artboard, {}, 0, 0, 400, 300)}));
  e.app().tool = app::Tool::Text;
  e.click(e.at(30, 40));
  const model::Node n = created(e);
  EXPECT_EQ(n.name, "Text");
  EXPECT_EQ(n.text, "Text");
  EXPECT_EQ(n.tag, "p");
  EXPECT_EQ(n.parent, "board");
  EXPECT_EQ(n.x, 30.0f);
  EXPECT_EQ(n.style.font_size, 24.0f);
  EXPECT_TRUE(n.style.hug_width && n.style.hug_height);
  // The new text is opened for typing at once, and the editing must point at the id that was sent,
  // not at some other node.
  ASSERT_TRUE(e.app().inline_text.has_value());
  EXPECT_EQ(e.app().inline_text->node, n.id);
  EXPECT_EQ(e.app().tool, app::Tool::Select);
}

TEST(Create, ClickAndDragOnTheCanvas) {
  model::Node label = editor::text("label", "card", 10, 10);
  Editor e(editor::team({node("board", NodeKind::Artboard, {}, 0, 0, 800, 600),
                         node("card", NodeKind::Frame, "board", 100, 100, 300, 200), label}));
  // A click with the Rectangle tool on a text inside a frame puts the rectangle in the frame.
  e.app().tool = app::Tool::Rectangle;
  // The label stands at (110, 110) on the canvas, so (112, 112) hits the text. A text can't be the
  // parent here; the card at (100, 100) is, which gives the offset (12, 12).
  e.click(e.at(112, 112));
  model::Node n = created(e);
  EXPECT_EQ(n.parent, "card");
  EXPECT_EQ(n.x, 12.0f);
  EXPECT_EQ(n.y, 12.0f);
  EXPECT_EQ(n.w, 120.0f);
  // A drag with the Frame tool that starts on the board makes a frame of the dragged size.
  e.app().tool = app::Tool::Frame;
  // Both ends lie on the board and to the right of the card, which stops at x = 400. The drag runs
  // leftwards, so x comes from its end and y from its start.
  e.drag(e.at(500, 50), e.at(450, 150));
  n = created(e);
  EXPECT_EQ(n.parent, "board");
  EXPECT_EQ(n.x, 450.0f);
  EXPECT_EQ(n.y, 50.0f);
  EXPECT_EQ(n.w, 50.0f);
  EXPECT_EQ(n.h, 100.0f);
  // An artboard by drag on empty canvas below the board.
  e.app().tool = app::Tool::Artboard;
  // The board ends at y = 600, so this drag touches no node.
  e.drag(e.at(100, 650), e.at(200, 730));
  n = created(e);
  EXPECT_EQ(n.kind, NodeKind::Artboard);
  EXPECT_EQ(n.parent, std::nullopt);
  EXPECT_EQ(n.w, 100.0f);
  // Three gestures give three undo steps and three operations to send: a creation is one of each.
  EXPECT_EQ(e.app().history.undo.size(), 3u);
  EXPECT_EQ(e.outbox(), 3u);
}

TEST(Create, RootsStandOnThePageShown) {
  // The first list is the first page, left empty; the second fills page PB, the page this test
  // shows.
  Editor e(editor::team({}, {node("b", NodeKind::Artboard, {}, 0, 0, 100, 100)}));
  e.app().page = "PB";
  e.frame();
  e.app().tool = app::Tool::Ellipse;
  // The point is outside board b, which covers 0 to 100, so the ellipse has no parent and its page
  // must come from the page shown.
  e.click(e.at(300, 300));
  const model::Node n = created(e);
  EXPECT_EQ(n.parent, std::nullopt);
  EXPECT_EQ(n.page, "PB") << "not moved to the first page";
}

TEST(Create, RefusedWhilePreviewing) {
  Editor e(editor::team({node("board", NodeKind::Artboard, {}, 0, 0, 400, 300)}));
  e.app().preview = "U3";
  {
    hub::Locked h = e.h();
    // Called directly, so the refusal and its toast are shown to come from create_node itself and
    // not from the canvas that normally leads to it.
    e.app().create_node(*h, *h->workspace.file("F1"), NodeKind::Rect, {0, 0}, {0, 0}, std::nullopt);
  }
  ASSERT_TRUE(e.app().current_toast.has_value());
  EXPECT_EQ(e.app().current_toast->first, "Preview mode – switch back to yourself to make changes");
  EXPECT_EQ(e.h()->workspace.file("F1")->nodes.size(), 1u);
  EXPECT_TRUE(e.app().history.undo.empty());
  // On the canvas the creating tools start nothing while previewing.
  e.app().tool = app::Tool::Rectangle;
  // A click and a drag are tried in turn, since either gesture creates a node outside the preview.
  e.click(e.at(50, 50));
  e.drag(e.at(50, 50), e.at(150, 150));
  EXPECT_EQ(e.h()->workspace.file("F1")->nodes.size(), 1u);
  EXPECT_EQ(e.outbox(), 0u);
}

}  // namespace

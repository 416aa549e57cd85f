#pragma once
// The inspector in a headless window: the canvas editor's harness with the panel's widgets
// noted where they are drawn, so a test can press, drag and type into them by name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "canvas/editor.h"
#include "panels/widgets.h"

namespace panel {

using editor::Editor;
using model::NodeKind;

class Panel : public Editor {
 public:
  explicit Panel(model::Workspace ws, std::string me = "U1") : Editor(std::move(ws), std::move(me)) {
    app::widget_log = &log_;
    show();
  }
  ~Panel() { app::widget_log = nullptr; }

  // A frame with the log emptied first, so it holds exactly this frame's widgets.
  void show() {
    log_.clear();
    frame();
  }
  // Selects the nodes and draws the panel for them.
  void select(std::vector<std::string> ids) {
    h()->selection = std::move(ids);
    show();
    show();
  }
  // The rectangle of the widget noted under `name` in the last frame.
  std::optional<app::Rect> where(const std::string& name) const {
    for (auto it = log_.rbegin(); it != log_.rend(); ++it)
      if (it->first == name) return it->second;
    return std::nullopt;
  }
  bool shows(const std::string& name) const { return where(name).has_value(); }
  ImVec2 centre(const std::string& name) const {
    const app::Rect r = where(name).value_or(app::Rect{});
    return ImVec2((r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f);
  }
  // A click on the named widget, and a frame for its effect.
  void click_on(const std::string& name) {
    EXPECT_TRUE(shows(name)) << name;
    click(centre(name));
    show();
  }
  // Puts the keys into a text field (a click), replaces its text with `text` and leaves it
  // with Enter.
  void type_into(const std::string& name, const std::string& text) {
    EXPECT_TRUE(shows(name)) << name;
    press(centre(name));
    release();
    key('A', kCtrl);
    type(text);
    key(kEnter);
    show();
  }
  // Types into a number field: a double click turns it into a text field.
  void type_number(const std::string& name, const std::string& text) {
    EXPECT_TRUE(shows(name)) << name;
    frames(20);
    double_click(centre(name));
    key('A', kCtrl);
    type(text);
    key(kEnter);
    frames(2);
    show();
  }
  size_t undo_steps() { return app().history.undo.size(); }

 private:
  app::WidgetLog log_;
};

// Ann (owner), Ben (viewer) and Cleo (editor) with file F1: an artboard "board" holding a
// rectangle "box", a text "label" and a frame "stack" laid out in a column.
inline model::Workspace studio(std::vector<model::Node> extra = {}) {
  model::Node board = editor::node("board", NodeKind::Artboard, {}, 0, 0, 400, 300);
  board.name = "Board";
  board.style.opacity = 1.0f;
  model::Node box = editor::node("box", NodeKind::Rect, "board", 20, 20, 100, 50);
  box.name = "Box";
  box.style.opacity = 1.0f;
  box.style.fill = "#ff0000";
  model::Node label = editor::text("label", "board", 20, 100);
  label.name = "Label";
  label.style.opacity = 1.0f;
  model::Node stack = editor::node("stack", NodeKind::Frame, "board", 200, 20, 150, 200);
  stack.name = "Stack";
  stack.style.opacity = 1.0f;
  stack.style.layout = model::Layout::Column;
  std::vector<model::Node> nodes{board, box, label, stack};
  nodes.insert(nodes.end(), extra.begin(), extra.end());
  return editor::team(std::move(nodes));
}

}  // namespace panel

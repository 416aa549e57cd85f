/*
 * Turns one frame of pointer input into edits of the App and the hub's open file. read_pointer
 * reduces the toolkit's state to a Pointer, and gestures passes it on in a fixed order to the
 * start, update, preview, release and click steps. These steps share a.drag, which holds the
 * gesture under way together with its start state, and h.selection. A move or resize writes its
 * nodes into the file while the pointer moves, by way of shown_nodes and hold, and commits them on
 * release. Creations and marquees touch nothing but the preview until the button goes up.
 */
#include "canvas/gestures.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "canvas/overlays.h"
#include "canvas/view.h"
#include "layout.h"
#include "ops/op.h"
#include "theme/theme.h"
#include "util/text.h"

namespace canvas {
namespace {

ImVec2 corner(const app::Rect& area) { return ImVec2(area.x0, area.y0); }
// Stands in for a press or pointer position that is not known, in drag_start and click.
ImVec2 centre(const app::Rect& area) { return ImVec2((area.x0 + area.x1) * 0.5f, (area.y0 + area.y1) * 0.5f); }

app::Point page_point(const app::App& a, const app::Rect& area, ImVec2 s) {
  const ImVec2 p = to_page(a, corner(area), s);
  return app::Point{p.x, p.y};
}

ImVec2 screen_point(const app::App& a, const app::Rect& area, app::Point p) {
  return to_screen(a, corner(area), p.x, p.y);
}

// The rectangle between two points, corners ordered.
app::Rect between(ImVec2 a, ImVec2 b) {
  return app::Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Code that adds to the selection asks this first, so that an id is not listed twice.
bool selected(const hub::Hub& h, const std::string& id) {
  return std::find(h.selection.begin(), h.selection.end(), id) != h.selection.end();
}

// The open file in the hub's workspace, for the live edits of a gesture.
model::File* open_file(hub::Hub& h) { return h.open_file ? h.workspace.file_mut(*h.open_file) : nullptr; }

// Which button drags: 0 primary, 2 middle.
constexpr int kDragButtons[] = {0, 2};

}  // namespace

// Must run before another item is submitted, since the hover, active and id queries all refer to
// the last one. The stored button goes from -1 to 0 or 2 when a drag begins and back to -1 in the
// frame that sees it released.
Pointer read_pointer(bool pressed) {
  const ImGuiIO& io = ImGui::GetIO();
  Pointer in;
  // Without a valid mouse position pos stays empty, and the gestures have to cope with that.
  if (ImGui::IsMousePosValid()) in.pos = io.MousePos;
  in.hovered = ImGui::IsItemHovered();
  in.delta = io.MouseDelta;
  in.space = ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_Space));
  in.shift = io.KeyShift;
  in.middle = io.MouseDown[2];

  // The button of the drag under way, -1 when none, kept with the item between frames.
  int* button = ImGui::GetStateStorage()->GetIntRef(ImGui::GetItemID(), -1);
  bool dragged = false;  // this press became a drag (also when it ends in this frame)
  // A new drag is looked for only while none is on record, so pressing a second button cannot take
  // over a running drag. The item is active only for a press that began on it.
  if (*button < 0 && ImGui::IsItemActive()) {
    for (int b : kDragButtons)
      if (io.MouseDown[b] && ImGui::IsMouseDragging(b)) {
        *button = b;
        in.drag_started = true;
        in.press = io.MouseClickedPos[b];
        break;
      }
  }
  // Also runs in the frame that found the drag, so drag_started and dragging are set together
  // there. The final frame sets drag_stopped without dragging.
  if (*button >= 0) {
    dragged = true;
    in.press = io.MouseClickedPos[*button];
    if (io.MouseDown[*button]) {
      in.dragging = true;
    } else {
      in.drag_stopped = true;
      *button = -1;
    }
  }
  // A click is a primary press on the canvas let go on it without having become a drag.
  if (pressed && !dragged && io.MouseReleased[0]) {
    in.clicked = true;
    // The count is compared with exactly 2, so the third click of a quick series is not reported
    // as another double click.
    in.double_clicked = io.MouseClickedLastCount[0] == 2;
  }
  return in;
}

// Both lists are walked backwards, so where two nodes overlap the later one in the list wins. A
// title wins over any node, whatever their places in the lists.
std::optional<std::string> top_hit(const Hits& hits, ImVec2 p) {
  for (const auto* list : {&hits.titles, &hits.nodes})
    for (auto it = list->rbegin(); it != list->rend(); ++it)
      if (it->second.contains(p.x, p.y)) return it->first;
  return std::nullopt;
}

std::optional<int> handle_at(const std::vector<std::pair<int, app::Rect>>& handles, ImVec2 p) {
  for (const auto& [i, r] : handles)
    if (r.contains(p.x, p.y)) return i;
  return std::nullopt;
}

std::optional<std::string> pin_at(const Hits& hits, ImVec2 p) {
  for (const auto& [id, r] : hits.pins)
    if (r.contains(p.x, p.y)) return id;
  return std::nullopt;
}

// Works on the four edges and turns them back into position and size at the end. Handles run
// clockwise from the top left: 0 top left, 1 top right, 2 bottom right, 3 bottom left. For a node
// with x 10 and w 20, handle 0 and dx 5 give left 15 and right 30, so x becomes 15 and w 15.
model::Node resized(const model::Node& start, int handle, float dx, float dy) {
  float left = start.x, top = start.y, right = start.x + start.w, bottom = start.y + start.h;
  switch (handle) {
    case 0: left += dx; top += dy; break;
    case 1: top += dy; right += dx; break;
    case 2: right += dx; bottom += dy; break;
    default: left += dx; bottom += dy; break;
  }
  model::Node n = start;
  n.x = std::round(std::min(left, right - 1.0f));
  n.y = std::round(std::min(top, bottom - 1.0f));
  n.w = std::round(std::max(std::fabs(right - left), 1.0f));
  n.h = std::round(std::max(std::fabs(bottom - top), 1.0f));
  // All three flags go off whichever corner is dragged, even if only one side changed.
  n.style.fill_width = n.style.hug_width = n.style.hug_height = false;
  return n;
}

// Takes two passes, because a node may come before its ancestor in the file: the first collects
// everything inside r, the second can then look up any ancestor in the full set. The set holds
// views of the ids in the file, so the file must not change meanwhile.
std::vector<std::string> marquee_pick(const model::File& file, std::string_view page, const app::Rect& r) {
  std::vector<const model::Node*> inside;
  std::unordered_set<std::string_view> ids;
  for (const model::Node& n : file.nodes) {
    // A node without a page counts as being on page "", which is also what release passes when no
    // page is set.
    if (file.page_of(n.id).value_or("") != page) continue;
    const auto [x, y] = file.abs_pos(n.id);
    // Two opposite corners are enough: if both lie in r, so does the whole rectangle between them.
    if (r.contains(x, y) && r.contains(x + n.w, y + n.h)) {
      inside.push_back(&n);
      ids.insert(n.id);
    }
  }
  std::vector<std::string> out;
  for (const model::Node* n : inside) {
    // Drop it when an ancestor is picked too; the walk up ends on a loop or after as many
    // steps as the file has nodes.
    bool covered = false;
    // The walk begins at the parent, so a node's own id in the set does not cover it at once.
    std::optional<std::string> up = n->parent;
    for (size_t steps = 0; up && steps <= file.nodes.size() && !covered; ++steps) {
      if (ids.count(*up)) covered = true;
      const model::Node* p = file.node(*up);
      up = p ? p->parent : std::nullopt;
    }
    if (!covered) out.push_back(n->id);
  }
  return out;
}

platform::Cursor cursor_for(const app::App& a, bool space) {
  // Comes before the tool, so a pan with the middle button shows the grab shape under every tool.
  if (space || (a.drag && a.drag->get_if<app::Drag::Pan>())) return platform::Cursor::Grab;
  switch (a.tool) {
    case app::Tool::Artboard:
    case app::Tool::Frame:
    case app::Tool::Rectangle:
    case app::Tool::Ellipse: return platform::Cursor::Crosshair;
    case app::Tool::Text: return platform::Cursor::Text;
    case app::Tool::Hand: return platform::Cursor::Grab;
    // The system has no context-menu arrow: the Comment tool keeps the arrow.
    case app::Tool::Select:
    case app::Tool::Comment: return platform::Cursor::Arrow;
  }
  return platform::Cursor::Arrow;
}

// The start runs before the update, so the first frame of a drag already applies the distance
// covered since the press. The preview is drawn before release, which empties a.drag. A double
// click comes after the click of the same frame and so builds on the selection that click made.
void gestures(app::App& a, hub::Hub& h, const Scene& s, const Pointer& in, ImDrawList* dl) {
  if (in.drag_started) drag_start(a, h, s, in);
  if (in.dragging) drag_update(a, h, s.area, in);
  draw_preview(a, s.area, in, dl);
  if (in.drag_stopped) release(a, h, s.area, in);
  if (in.clicked) click(a, h, s, in);
  if (in.double_clicked) double_click(a, h, s, in);
}

void drag_start(app::App& a, hub::Hub& h, const Scene& s, const Pointer& in) {
  const ImVec2 at = in.press.value_or(centre(s.area));
  const app::Point p0 = page_point(a, s.area, at);
  a.drag.reset();
  // Panning is settled before the file is looked at, so it works with any tool and with no file
  // open.
  if (in.space || in.middle) {
    a.drag = app::Drag{app::Drag::Pan{}};
    return;
  }
  const model::File* file = h.open_file ? h.workspace.file(*h.open_file) : nullptr;
  switch (a.tool) {
    case app::Tool::Select: {
      if (!file) return;
      if (s.editable) {
        // Handles are tried before the nodes, otherwise a press on a handle that overlaps a node
        // would start a move.
        if (auto handle = handle_at(s.handles, at)) {
          // The handles belong to the one selected node of the file.
          auto it = std::find_if(h.selection.begin(), h.selection.end(),
                                 [&](const std::string& id) { return file->node(id) != nullptr; });
          if (it != h.selection.end()) {
            // A copy, because hold replaces the node in the file during the drag while the resize
            // keeps measuring from this first state.
            const model::Node node = *file->node(*it);
            a.snapshot(h, file->id);
            a.drag = app::Drag{app::Drag::Resize{node.id, node, *handle, p0, p0}};
            return;
          }
        }
      }
      const std::optional<std::string> hit = top_hit(s.hits, at);
      if (!hit) {
        // With shift the old selection stays and release adds the marquee's nodes to it.
        if (!in.shift) h.selection.clear();
        a.drag = app::Drag{app::Drag::Marquee{p0}};
        return;
      }
      // Pressing a node that is already selected leaves the selection alone, so several nodes can
      // be dragged together by any one of them. Shift does not deselect here; only click does
      // that.
      if (!selected(h, *hit)) {
        if (in.shift)
          h.selection.push_back(*hit);
        else
          h.selection = {*hit};
      }
      // A press on a node shows its design, whether it turns into a drag or stays a click.
      a.panel_tab = app::PanelTab::Design;
      // Each node's starting position is recorded. Nodes that are locked, not freely placed or
      // absent from this file stay out of the move, though they remain selected.
      app::Drag::Move move{{}, p0, p0};
      for (const std::string& id : h.selection)
        if (const model::Node* n = file->node(id); n && !n->locked && app::placed_freely(*file, *n))
          move.nodes.push_back(app::Drag::Moved{n->id, n->x, n->y});
      if (s.editable && !move.nodes.empty()) {
        // The snapshot has to come first: drag_update writes the moved nodes into the file later
        // in this same frame.
        a.snapshot(h, file->id);
        a.drag = app::Drag{std::move(move)};
      }
      return;
    }
    case app::Tool::Artboard:
      if (s.editable) a.drag = app::Drag{app::Drag::Create{std::nullopt, model::NodeKind::Artboard, p0}};
      return;
    case app::Tool::Frame:
    case app::Tool::Rectangle:
    case app::Tool::Ellipse: {
      if (!s.editable || !file) return;
      const model::NodeKind kind = a.tool == app::Tool::Frame       ? model::NodeKind::Frame
                                   : a.tool == app::Tool::Rectangle ? model::NodeKind::Rect
                                                                    : model::NodeKind::Ellipse;
      // The parent is chosen by where the press was and kept until release, wherever the drag
      // ends.
      a.drag = app::Drag{app::Drag::Create{a.container_at(*file, s.hits.nodes, at.x, at.y), kind, p0}};
      return;
    }
    case app::Tool::Hand: a.drag = app::Drag{app::Drag::Pan{}}; return;
    case app::Tool::Text:
    case app::Tool::Comment: return;
  }
}

void drag_update(app::App& a, hub::Hub& h, const app::Rect& area, const Pointer& in) {
  if (!a.drag) return;
  if (a.drag->get_if<app::Drag::Pan>()) {
    // The delta is in screen points and is added unscaled. A pan needs neither a file nor a known
    // pointer position.
    a.pan.first += in.delta.x;
    a.pan.second += in.delta.y;
    a.follow.reset();
    return;
  }
  model::File* file = open_file(h);
  if (!in.pos || !file) return;
  const app::Point p = page_point(a, area, *in.pos);
  // Only the current point is replaced, never the start. If the position is unknown, the function
  // has returned above and the last point stands.
  if (auto* move = a.drag->get_if<app::Drag::Move>()) move->at = p;
  if (auto* resize = a.drag->get_if<app::Drag::Resize>()) resize->at = p;
  hold(*a.drag, *file);
}

// Positions come from the recorded start plus the whole distance, not from the previous frame, so
// rounding does not add up. With x 10 at the start, a distance of 3.4 gives 13 and 3.6 gives 14;
// adding rounded steps of 0.4 would never move the node.
std::vector<model::Node> shown_nodes(const app::Drag& drag, const model::File& file) {
  std::vector<model::Node> out;
  if (const auto* move = drag.get_if<app::Drag::Move>()) {
    const float dx = move->at.x - move->start.x, dy = move->at.y - move->start.y;
    for (const app::Drag::Moved& m : move->nodes)
      if (const model::Node* n = file.node(m.id)) {
        model::Node moved = *n;
        moved.x = std::round(m.x + dx);
        moved.y = std::round(m.y + dy);
        out.push_back(std::move(moved));
      }
  } else if (const auto* resize = drag.get_if<app::Drag::Resize>()) {
    if (const model::Node* n = file.node(resize->id)) {
      const model::Node shape =
          resized(resize->node, resize->handle, resize->at.x - resize->start.x, resize->at.y - resize->start.y);
      // Built on the file's present node, with only geometry and sizing flags overwritten, so a
      // change made to its other fields during the drag survives.
      model::Node next = *n;
      next.x = shape.x;
      next.y = shape.y;
      next.w = shape.w;
      next.h = shape.h;
      next.style.fill_width = next.style.hug_width = next.style.hug_height = false;
      out.push_back(std::move(next));
    }
  }
  return out;
}

bool hold(const app::Drag& drag, model::File& file) {
  bool changed = false;
  // Through the file's own edits, so that the layout after them looks only at what moved.
  for (model::Node& n : shown_nodes(drag, file)) {
    const model::Node* old = file.node(n.id);
    // Skipping equal nodes means a pointer at rest causes no edit and no new layout.
    if (old && *old == n) continue;
    file.put_node(std::move(n));
    changed = true;
  }
  if (changed) layout::layout_changes(file);
  return changed;
}

void draw_preview(const app::App& a, const app::Rect& area, const Pointer& in, ImDrawList* dl) {
  if (!a.drag || !in.pos || !dl) return;
  const Colors c = colors();
  if (const auto* create = a.drag->get_if<app::Drag::Create>()) {
    // The start is kept in page units and converted anew each frame, so it stays on its spot of
    // the page if the view moves.
    const app::Rect r = between(screen_point(a, area, create->start), *in.pos);
    // Half the shorter side rounds the ends fully: a 100 by 40 preview gets radius 20, which draws
    // a pill rather than a true ellipse.
    const float radius =
        create->kind == model::NodeKind::Ellipse ? std::min(std::min(r.w(), r.h()) * 0.5f, 255.0f) : 0.0f;
    dl->AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), c.strong, radius, 0, 1.5f);
  } else if (const auto* marquee = a.drag->get_if<app::Drag::Marquee>()) {
    const app::Rect r = between(screen_point(a, area, marquee->start), *in.pos);
    // Keeps the colour but replaces its alpha with 20 of 255, about 8 percent.
    dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), (c.strong & ~IM_COL32_A_MASK) | (20u << IM_COL32_A_SHIFT));
    dl->AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), c.strong, 0.0f, 0, 1.0f);
  }
}

void release(app::App& a, hub::Hub& h, const app::Rect& area, const Pointer& in) {
  if (!a.drag) return;
  // Taken out before anything else, so that every return below leaves no drag behind.
  const app::Drag drag = std::move(*a.drag);
  a.drag.reset();
  // With no known position a creation ends at its own start point and a marquee selects nothing.
  const std::optional<app::Point> p =
      in.pos ? std::optional<app::Point>(page_point(a, area, *in.pos)) : std::nullopt;
  // A move or resize ends with what the person saw last, laid over the newest state of the
  // file: a sync that replaced the nodes since the last frame does not take the edit back.
  if (const auto* move = drag.get_if<app::Drag::Move>()) {
    if (!h.open_file) return;
    // Uses the point stored by the last drag_update, which does not run in the frame of the
    // release.
    if (model::File* file = open_file(h)) hold(drag, *file);
    std::vector<std::string> ids;
    for (const app::Drag::Moved& m : move->nodes) ids.push_back(m.id);
    a.commit_nodes(h, *h.open_file, ids);
  } else if (const auto* resize = drag.get_if<app::Drag::Resize>()) {
    if (!h.open_file) return;
    if (model::File* file = open_file(h)) hold(drag, *file);
    a.commit_nodes(h, *h.open_file, {resize->id});
  } else if (const auto* create = drag.get_if<app::Drag::Create>()) {
    if (const model::File* file = h.open_file ? h.workspace.file(*h.open_file) : nullptr)
      a.create_node(h, *file, create->kind, create->start, p.value_or(create->start), create->parent);
  } else if (const auto* marquee = drag.get_if<app::Drag::Marquee>()) {
    const model::File* file = h.open_file ? h.workspace.file(*h.open_file) : nullptr;
    if (!p || !file) return;
    // In page units, unlike the rectangle of the preview, because marquee_pick compares it with
    // node positions on the page.
    const app::Rect r = between(ImVec2(marquee->start.x, marquee->start.y), ImVec2(p->x, p->y));
    for (std::string& id : marquee_pick(*file, a.page.value_or(""), r))
      if (!selected(h, id)) h.selection.push_back(std::move(id));
  }
}

void click(app::App& a, hub::Hub& h, const Scene& s, const Pointer& in) {
  const ImVec2 at = in.pos.value_or(centre(s.area));
  // Pins come before the tool and the file check, so a click on one opens its comment whichever
  // tool is active.
  if (auto pin = pin_at(s.hits, at)) {
    a.focused_comment = *pin;
    a.panel_tab = app::PanelTab::Comments;
    return;
  }
  const app::Point p = page_point(a, s.area, at);
  const model::File* file = h.open_file ? h.workspace.file(*h.open_file) : nullptr;
  if (!file) return;
  // Called only in the branches that create something inside a container; an artboard is created
  // without a parent.
  auto container = [&] { return a.container_at(*file, s.hits.nodes, at.x, at.y); };
  switch (a.tool) {
    case app::Tool::Select: {
      const std::optional<std::string> hit = top_hit(s.hits, at);
      if (!hit) {
        h.selection.clear();
        return;
      }
      if (in.shift) {
        auto it = std::find(h.selection.begin(), h.selection.end(), *hit);
        if (it != h.selection.end())
          h.selection.erase(it);
        else
          h.selection.push_back(*hit);
      } else {
        h.selection = {*hit};
      }
      a.panel_tab = app::PanelTab::Design;
      return;
    }
    case app::Tool::Artboard:
      // Start and end are the same point, as a click gives no dragged size.
      if (s.editable) a.create_node(h, *file, model::NodeKind::Artboard, p, p, std::nullopt);
      return;
    case app::Tool::Frame:
      if (s.editable) a.create_node(h, *file, model::NodeKind::Frame, p, p, container());
      return;
    case app::Tool::Rectangle:
      if (s.editable) a.create_node(h, *file, model::NodeKind::Rect, p, p, container());
      return;
    case app::Tool::Ellipse:
      if (s.editable) a.create_node(h, *file, model::NodeKind::Ellipse, p, p, container());
      return;
    case app::Tool::Text:
      if (s.editable) a.create_node(h, *file, model::NodeKind::Text, p, p, container());
      return;
    case app::Tool::Comment: {
      // Said, as a refused paste is, so that the click is not lost without a word.
      if (!s.commentable) {
        a.toast("You can only view this file");
        return;
      }
      const std::optional<std::string> hit = top_hit(s.hits, at);
      // Relative to the node's top left corner if one was hit, otherwise the page point itself. A
      // click at (130, 80) on a node at (100, 50) gives (30, 30).
      app::Point offset = p;
      if (hit && file->node(*hit)) {
        const auto [x, y] = file->abs_pos(*hit);
        offset = app::Point{p.x - x, p.y - y};
      }
      a.comment_draft = app::CommentDraft{"", hit, p, offset};
      return;
    }
    case app::Tool::Hand: return;
  }
}

void double_click(app::App& a, hub::Hub& h, const Scene& s, const Pointer&) {
  if (!a.hover_node || !h.open_file) return;
  const model::File* file = h.workspace.file(*h.open_file);
  const model::Node* n = file ? file->node(*a.hover_node) : nullptr;
  if (!n || n->kind != model::NodeKind::Text) return;
  // Copied because n points into the file, which start_inline_text may change through the hub.
  const std::string id = n->id;
  h.selection = {id};
  a.panel_tab = app::PanelTab::Design;
  if (s.editable) a.start_inline_text(h, id);
  // Where editing in place does not start (a file that may only be viewed, a locked text),
  // the design tab takes the keyboard to the node's text field instead.
  if (!a.inline_text || a.inline_text->node != id) a.focus_text = id;
}

void comment_draft(app::App& a, hub::Hub& h, const app::Rect& area, ImDrawList* dl) {
  if (!a.comment_draft) return;
  // The draft's point is in page units, so the marker follows the page as the view moves.
  const ImVec2 s = screen_point(a, area, a.comment_draft->point);
  if (!area.contains(s.x, s.y)) return;
  const Colors c = colors();
  // Placed so that the circle's bounding square has its lower left corner on the point. For a
  // point at (100, 200) the centre is (113, 187), and the editor starts at (130, 190), clear of
  // the circle.
  dl->AddCircleFilled(ImVec2(s.x + 13.0f, s.y - 13.0f), 13.0f, c.strong);
  dl->AddCircle(ImVec2(s.x + 13.0f, s.y - 13.0f), 13.0f, IM_COL32_WHITE, 0, 2.0f);
  switch (a.comment_draft_ui(s.x + 30.0f, s.y - 10.0f)) {
    case app::DraftAction::None: return;
    case app::DraftAction::Cancel: a.comment_draft.reset(); return;
    case app::DraftAction::Post: a.post_comment(h); return;
  }
}

}  // namespace canvas

namespace app {

// Lays the running move or resize over the file again from the drag's stored points, without
// needing a Pointer. For a pan, creation or marquee shown_nodes is empty, so the file is left as
// it is.
void App::hold_gesture(hub::Hub& h) {
  if (!drag || !h.open_file) return;
  if (model::File* file = h.workspace.file_mut(*h.open_file)) canvas::hold(*drag, *file);
}

}  // namespace app

/*
 * Works out and paints the marks that lie over the canvas's nodes, in screen coordinates.
 * draw_overlays runs the main pass: follow_pill, pins and handles turn the app, file and agent
 * state into texts and rectangles without changing anything, and the draw helpers then paint them.
 * track_people is the exception, since it advances the smoothed pointers kept in the app's
 * remote_cursors, so it belongs in a frame once. Clicks on the pill and the zoom badge are written
 * into the app here, while pins and handles are only handed back as areas to test. draw_badges is
 * a separate pass.
 */
#include "canvas/overlays.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "app/paint.h"
#include "canvas/view.h"
#include "theme/theme.h"

namespace canvas {
namespace {

using theme::pick;
using theme::rgb;

ImVec2 v(float x, float y) { return ImVec2(x, y); }
ImVec2 add(ImVec2 a, float x, float y) { return ImVec2(a.x + x, a.y + y); }

bool contains(const app::Rect& r, ImVec2 p) { return r.contains(p.x, p.y); }

bool is_selected(const hub::Hub& h, const std::string& id) {
  return std::find(h.selection.begin(), h.selection.end(), id) != h.selection.end();
}

// A line of `width` drawn just outside rectangle r, so the node's own edge pixels (a 1-px
// border) keep their colour. The path runs through the line's middle: AddRect would move it
// half a pixel inwards, onto the node's edge.
void outline(ImDrawList* dl, const app::Rect& r, ImU32 color, float width) {
  // With a width of 1.5 the path runs 0.75 outside r, so the line covers 0 to 1.5 outside the
  // edge.
  const float o = width * 0.5f;
  dl->PathRect(v(r.x0 - o, r.y0 - o), v(r.x1 + o, r.y1 + o));
  dl->PathStroke(color, ImDrawFlags_Closed, width);
}

// A 1-point border just inside a rounded box.
void box(ImDrawList* dl, const app::Rect& r, float radius, ImU32 fill, std::optional<ImU32> border) {
  dl->AddRectFilled(v(r.x0, r.y0), v(r.x1, r.y1), fill, radius);
  if (border) dl->AddRect(v(r.x0 + 0.5f, r.y0 + 0.5f), v(r.x1 - 0.5f, r.y1 - 0.5f), *border, radius, 0, 1.0f);
}

ImVec2 origin(const app::Rect& area) { return v(area.x0, area.y0); }

// Paints the pill and lays an invisible button over it, so a click makes the app follow this
// agent. The offsets used here (text at 49, a gap of 8) are part of the 77 that pill_rect adds to
// the text widths; change them together.
void draw_pill(app::App& a, const Pill& pill, const app::Rect& area, ImDrawList* dl) {
  const Colors c = colors();
  const float w1 = app::text_size(13.0f, pill.name).x, w2 = app::text_size(13.0f, pill.activity).x;
  const app::Rect r = pill_rect(area, w1, w2);
  dl->AddRectFilled(v(r.x0 - 2.0f, r.y0 + 1.0f), v(r.x1 + 2.0f, r.y1 + 5.0f), IM_COL32(0, 0, 0, 40), 22.0f);
  box(dl, r, 20.0f, c.bar, c.pill_border);
  const float cy = (r.y0 + r.y1) * 0.5f;
  // One cycle of the dots lasts 1.2 units of the app's time. The division is done in double,
  // before the narrowing to float.
  const float t = static_cast<float>(a.time / 1.2);
  const float offsets[] = {20.5f, 28.5f, 36.5f};
  for (int i = 0; i < 3; ++i) {
    // Each dot runs an eighth of a cycle behind the one to its left, which makes the pulse travel
    // rightwards. At t = 0.3 the first dot peaks with k = 1 while the others are at about 0.58 and
    // 0.17; at k = 0 a dot keeps a quarter of its opacity.
    const float k = pulse(t - 0.125f * static_cast<float>(i));
    dl->AddCircleFilled(v(r.x0 + offsets[i], cy), 2.5f * (0.85f + 0.3f * k), theme::fade(c.agent, 0.25f + 0.75f * k));
  }
  const float th = app::text_size(13.0f, pill.name).y;
  app::text_at(dl, v(r.x0 + 49.0f, cy - th * 0.5f), 13.0f, c.strong, pill.name);
  // pill_rect caps the width on a narrow canvas, so the activity may be longer than the room left
  // for it; the clip cuts it off inside the border.
  dl->PushClipRect(v(r.x0 + 4.0f, r.y0 + 4.0f), v(r.x1 - 4.0f, r.y1 - 4.0f), true);
  app::text_at(dl, v(r.x0 + 49.0f + w1 + 8.0f, cy - th * 0.5f), 13.0f, c.muted, pill.activity);
  dl->PopClipRect();
  ImGui::SetCursorScreenPos(v(r.x0, r.y0));
  // The width drops to zero or below on a canvas 40 points wide or less, and ImGui asserts that an
  // invisible button has a non-zero size.
  ImGui::InvisibleButton("##follow-pill", v(std::max(r.w(), 1.0f), r.h()));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Follow – show what the agent is changing");
  if (ImGui::IsItemClicked()) {
    a.follow = pill.agent;
    a.follow_key.clear();
  }
}

void draw_person(const Person& p, const app::App& a, const model::File& file, const app::Rect& area, ImDrawList* dl) {
  if (p.pointer) {
    // The pointer is kept in page units and converted at drawing time, so it stays at its place on
    // the page when this user pans or zooms.
    const ImVec2 s = to_screen(a, origin(area), p.pointer->x, p.pointer->y);
    if (!contains(area, s)) return;
    const ImVec2 arrow[] = {s, add(s, 0.0f, 16.0f), add(s, 4.5f, 12.0f), add(s, 11.0f, 11.0f)};
    // The arrow is not convex: two triangles, then the white edge around both.
    dl->AddTriangleFilled(arrow[0], arrow[1], arrow[2], p.color);
    dl->AddTriangleFilled(arrow[0], arrow[2], arrow[3], p.color);
    dl->AddPolyline(arrow, 4, IM_COL32_WHITE, ImDrawFlags_Closed, 1.0f);
    const ImVec2 ns = app::text_size(11.0f, p.name);
    const app::Rect label{s.x + 10.0f, s.y + 16.0f, s.x + 10.0f + ns.x + 10.0f, s.y + 16.0f + ns.y + 4.0f};
    box(dl, label, 6.0f, p.color, std::nullopt);
    app::text_at(dl, v(label.x0 + 5.0f, label.y0 + 2.0f), 11.0f, IM_COL32_WHITE, p.name);
  }
  for (const std::string& id : p.selection)
    if (auto r = node_rect(a, file, id, origin(area))) outline(dl, *r, p.color, 1.5f);
}

void draw_pin(const Pin& pin, ImDrawList* dl) {
  // The pinned point is the tip at the lower left; the head's centre lies 13 right of it and 13
  // above. pin_area repeats this offset, so moving the head means changing both.
  const ImVec2 m = add(pin.at, 13.0f, -13.0f);
  // Painted first, so that only the ring outside the white edge, from radius 15 to 16, stays
  // visible.
  if (pin.focused) dl->AddCircleFilled(m, 16.0f, colors().halo);
  dl->AddTriangleFilled(pin.at, add(pin.at, 4.0f, -12.0f), add(pin.at, 12.0f, -4.0f), pin.color);
  dl->AddCircleFilled(m, 13.0f, pin.color);
  dl->AddCircle(m, 14.0f, IM_COL32_WHITE, 0, 2.0f);  // outside the head's edge
  const std::string n = std::to_string(pin.number);
  const ImVec2 ns = app::text_size(11.5f, n);
  app::text_at(dl, v(m.x - ns.x * 0.5f, m.y - ns.y * 0.5f), 11.5f, IM_COL32_WHITE, n);
}

}  // namespace

Colors colors() {
  // The values are matched to the fields of Colors by position and all have the same type, so a
  // swapped or inserted field would compile and silently shift the colours. The last three are the
  // same in both appearances.
  return Colors{pick(rgb(0x1c1e1d), rgb(0xe6e8e7)), pick(rgb(0x6b716e), rgb(0x8a908d)),
                pick(rgb(0xffffff), rgb(0x161817)), pick(rgb(0xd6d9d7), rgb(0x2c312f)),
                pick(rgb(0xe3e5e4), rgb(0x232625)), pick(rgb(0xffffff), rgb(0x0e100f)),
                pick(rgb(0x1c1e1d), rgb(0xe6e8e7)), rgb(0x4c8dff),
                rgb(0xff6a3d),                      rgb(0xffd43b)};
}

ImU32 pin_color(model::AuthorKind kind) {
  switch (kind) {
    case model::AuthorKind::Member: return rgb(0x3e63dd);
    case model::AuthorKind::Client: return rgb(0xff6a3d);
    case model::AuthorKind::Agent: return rgb(0x4c8dff);
  }
  // Reached only by a value outside the three kinds, which gets the member colour.
  return rgb(0x3e63dd);
}

std::string zoom_text(float zoom) { return std::to_string(std::lround(zoom * 100.0f)) + "%"; }

std::string size_text(float w, float h) {
  return std::to_string(std::lround(w)) + " × " + std::to_string(std::lround(h));
}

std::string_view read_only_text(bool previewing, bool commentable) {
  // Previewing takes precedence, whatever the commenting right.
  if (previewing) return "Preview – read only";
  return commentable ? "You can view and comment" : "View only";
}

std::vector<Pin> pins(const app::App& a, const model::File& file, const app::Rect& area) {
  std::vector<Pin> out;
  const model::Page* first = file.first_page();
  const std::string shown = a.page.value_or("");
  int number = 0;
  for (const model::Comment& c : file.comments) {
    if (c.resolved) continue;
    // Counted before the page and area tests, so a pin keeps its number while the user pans or
    // changes page. With open comments on pages A, B and A, page A shows 1 and 3.
    ++number;
    const model::Node* n = c.node_id ? file.node(*c.node_id) : nullptr;
    std::optional<std::string> page = c.node_id ? file.page_of(*c.node_id) : std::nullopt;
    // A comment without a node, or whose node is on no page, belongs to the first page. With no
    // pages at all the id is empty, which equals `shown` when no page is open.
    if (!page) page = first ? first->id : "";
    if (*page != shown) continue;
    float x = c.x, y = c.y;
    // A comment on a node holds an offset from the node's corner, limited to the node's size: an
    // offset of 300 on a node now 240 wide pins to its right edge. When there is no such node, the
    // stored coordinates are taken as page coordinates.
    if (n) {
      const auto [ax, ay] = file.abs_pos(n->id);
      x = ax + std::min(c.x, n->w);
      y = ay + std::min(c.y, n->h);
    }
    const ImVec2 s = to_screen(a, origin(area), x, y);
    if (!contains(area, s)) continue;
    out.push_back(Pin{c.id, number, s, pin_color(c.author_kind), a.focused_comment == c.id});
  }
  return out;
}

app::Rect pin_area(ImVec2 at) {
  const ImVec2 m = add(at, 13.0f, -13.0f);
  return app::Rect{m.x - 14.0f, m.y - 14.0f, m.x + 14.0f, m.y + 14.0f};
}

std::vector<std::pair<int, app::Rect>> handles(const app::Rect& r) {
  const ImVec2 corners[] = {v(r.x0, r.y0), v(r.x1, r.y0), v(r.x1, r.y1), v(r.x0, r.y1)};
  std::vector<std::pair<int, app::Rect>> out;
  for (int i = 0; i < 4; ++i)
    out.push_back({i, app::Rect{corners[i].x - 7.0f, corners[i].y - 7.0f, corners[i].x + 7.0f, corners[i].y + 7.0f}});
  return out;
}

People track_people(app::App& a, const hub::Hub& h, const model::File& file) {
  People out;
  std::set<std::string> seen;
  const std::string shown = a.page.value_or("");
  for (const model::Presence& p : h.workspace.presence) {
    if (p.file_id != file.id || p.is_agent || p.client == h.client_id) continue;
    // A presence that names no page is listed on whichever page is shown.
    if (!p.page.empty() && p.page != shown) continue;
    Person person{p.name, theme::color(p.color), std::nullopt, p.selection};
    if (p.cursor) {
      // The client is part of the key, so one user connected from two clients has two pointers
      // smoothed separately.
      const std::string key = p.user_id + "/" + p.client;
      const ImVec2 target(p.cursor->first, p.cursor->second);
      auto it = a.remote_cursors.find(key);
      // A pointer seen for the first time starts at its target instead of gliding in from
      // elsewhere.
      const ImVec2 prev = it == a.remote_cursors.end() ? target : ImVec2(it->second.first, it->second.second);
      // A pointer 100 units away is 70 away after one call, then 49, then 34.3. The step is per
      // call, not per unit of time, so the speed follows the frame rate.
      const ImVec2 now(prev.x + 0.3f * (target.x - prev.x), prev.y + 0.3f * (target.y - prev.y));
      a.remote_cursors[key] = {now.x, now.y};
      // The remaining distance is scaled to screen points: 2 page units at a zoom of 0.2 make 0.4,
      // which counts as arrived and lets the fast repaints stop.
      if ((std::fabs(target.x - now.x) + std::fabs(target.y - now.y)) * a.zoom > 0.5f) out.moving = true;
      seen.insert(key);
      out.pointers = true;
      person.pointer = now;
    }
    out.list.push_back(std::move(person));
  }
  // This also drops people who changed page or have no cursor now, so on their return the pointer
  // starts at its new place.
  std::erase_if(a.remote_cursors, [&](const auto& kv) { return !seen.count(kv.first); });
  return out;
}

std::optional<Pill> follow_pill(const app::App& a, const model::File& file, const ai::State& state) {
  if (state.works.empty()) return std::nullopt;
  const ai::Work& w = state.works.front();
  const std::string shown = a.page.value_or("");
  std::string page;
  // The page on screen is preferred when the agent works on it, so the count describes what the
  // user is looking at; otherwise the agent's first page is named.
  if (a.page && std::find(w.pages.begin(), w.pages.end(), *a.page) != w.pages.end())
    page = *a.page;
  else if (!w.pages.empty())
    page = w.pages.front();
  const model::Page* named = file.page(page);
  // Only artboards still in the file and on the chosen page count, so the number can be lower than
  // the work's own list, even 0.
  size_t count = 0;
  for (const std::string& id : w.artboards)
    if (file.node(id) && file.page_of(id).value_or("") == page) ++count;
  std::string text = "is editing " + std::to_string(count) + " artboard" + (count == 1 ? "" : "s") + " on “" +
                     (named ? named->name : std::string()) + "”";
  if (state.works.size() > 1) text += " (+" + std::to_string(state.works.size() - 1) + " more)";
  return Pill{w.id, w.name, std::move(text)};
}

app::Rect pill_rect(const app::Rect& area, float name_width, float activity_width) {
  // The 77 is 49 before the name, 8 between the texts and 20 after them. Widths of 80 and 200 need
  // 357 and get the minimum of 360; on a canvas 300 wide the cap wins and gives 260.
  const float w = std::min(area.w() - 40.0f, std::max(360.0f, name_width + activity_width + 77.0f));
  const float cx = (area.x0 + area.x1) * 0.5f;
  return app::Rect{cx - w * 0.5f, area.y1 - 68.0f, cx + w * 0.5f, area.y1 - 28.0f};
}

std::vector<std::pair<int, app::Rect>> draw_overlays(app::App& a, hub::Hub& h, const model::File& file,
                                                     const ai::State& state, const app::Rect& area, ImDrawList* dl,
                                                     Hits& hits) {
  const Colors c = colors();
  const ImVec2 o = origin(area);
  // Artboards agents are changing.
  for (const auto& [id, name] : a.agent_artboards)
    if (auto r = node_rect(a, file, id, o)) outline(dl, *r, c.agent, 1.0f);
  if (auto pill = follow_pill(a, file, state)) draw_pill(a, *pill, area, dl);
  // Hover.
  if (a.hover_node && !is_selected(h, *a.hover_node) && !a.drag && a.tool == app::Tool::Select)
    if (auto r = node_rect(a, file, *a.hover_node, o)) outline(dl, *r, c.strong, 1.0f);
  // Selection, and for a single node its handles and size.
  std::vector<std::string> chosen;
  // Ids no longer in the file are dropped first, so a selection of two with one deleted still gets
  // the handles of a single node.
  for (const std::string& id : h.selection)
    if (file.node(id)) chosen.push_back(id);
  std::vector<std::pair<int, app::Rect>> handle_list;
  for (const std::string& id : chosen)
    if (auto r = node_rect(a, file, id, o)) outline(dl, *r, c.strong, 1.5f);
  if (chosen.size() == 1)
    if (auto r = node_rect(a, file, chosen.front(), o)) {
      // Stays empty for several nodes, or for a single one on another page, where node_rect gives
      // nothing.
      handle_list = handles(*r);
      for (const auto& [i, hr] : handle_list) {
        const float cx = (hr.x0 + hr.x1) * 0.5f, cy = (hr.y0 + hr.y1) * 0.5f;
        // The visible square is 8 × 8, smaller than the 14 × 14 area returned for grabbing.
        dl->AddRectFilled(v(cx - 4.0f, cy - 4.0f), v(cx + 4.0f, cy + 4.0f), IM_COL32_WHITE, 1.0f);
        dl->AddRect(v(cx - 4.0f, cy - 4.0f), v(cx + 4.0f, cy + 4.0f), c.strong, 1.0f, 0, 1.2f);
      }
      const model::Node& n = *file.node(chosen.front());
      // The node's own size in page units, so the text does not change with the zoom.
      const std::string text = size_text(n.w, n.h);
      const ImVec2 ts = app::text_size(10.5f, text);
      const float cx = (r->x0 + r->x1) * 0.5f, cy = r->y1 + 16.0f;
      const app::Rect b{cx - (ts.x + 10.0f) * 0.5f, cy - (ts.y + 4.0f) * 0.5f, cx + (ts.x + 10.0f) * 0.5f,
                        cy + (ts.y + 4.0f) * 0.5f};
      box(dl, b, 4.0f, c.size_fill, std::nullopt);
      app::text_at(dl, v(b.x0 + 5.0f, b.y0 + 2.0f), 10.5f, c.size_text, text);
    }
  // Other people.
  const People people = track_people(a, h, file);
  for (const Person& p : people.list) draw_person(p, a, file, area, dl);
  // A gliding pointer needs the next frame at once. A resting one is looked at again after 60 ms,
  // and with no pointers no repaint is requested here.
  if (a.platform) {
    if (people.moving)
      a.platform->repaint_after(std::chrono::milliseconds(0));
    else if (people.pointers)
      a.platform->repaint_after(std::chrono::milliseconds(60));
  }
  // Comment pins.
  for (const Pin& pin : pins(a, file, area)) {
    draw_pin(pin, dl);
    // Stored in drawing order: where pins overlap, the later entry is the one on top.
    hits.pins.push_back({pin.comment, pin_area(pin.at)});
  }
  return handle_list;
}

void draw_badges(app::App& a, const app::Rect& area, bool editable, bool commentable, ImDrawList* dl) {
  const Colors c = colors();
  const app::Rect zb{area.x1 - 66.0f, area.y1 - 34.0f, area.x1 - 12.0f, area.y1 - 12.0f};
  box(dl, zb, 6.0f, c.bar, c.zoom_border);
  const std::string zt = zoom_text(a.zoom);
  const ImVec2 zs = app::text_size(11.0f, zt);
  app::text_at(dl, v((zb.x0 + zb.x1 - zs.x) * 0.5f, (zb.y0 + zb.y1 - zs.y) * 0.5f), 11.0f, c.strong, zt);
  ImGui::SetCursorScreenPos(v(zb.x0, zb.y0));
  ImGui::InvisibleButton("##zoom-badge", v(zb.w(), zb.h()));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Fit to screen (Cmd+0)");
  // Only raises a flag; the view is not changed during this drawing pass.
  if (ImGui::IsItemClicked()) a.fit_pending = true;
  if (editable) return;
  const std::string_view text = read_only_text(a.preview.has_value(), commentable);
  const ImVec2 ts = app::text_size(11.5f, text);
  const float cx = (area.x0 + area.x1) * 0.5f, cy = area.y0 + 20.0f;
  const app::Rect b{cx - (ts.x + 16.0f) * 0.5f, cy - (ts.y + 8.0f) * 0.5f, cx + (ts.x + 16.0f) * 0.5f,
                    cy + (ts.y + 8.0f) * 0.5f};
  box(dl, b, 6.0f, c.bar, c.read_only_border);
  app::text_at(dl, v(b.x0 + 8.0f, b.y0 + 4.0f), 11.5f, c.strong, text);
}

}  // namespace canvas

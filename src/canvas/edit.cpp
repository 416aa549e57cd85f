// The one road of the window's edits to the workspace: refused while previewing someone
// else, compared with what agents are working on, applied through the hub as the signed-in
// member, and recorded as an undo step when it changed nodes. Undo and redo, the gestures'
// live edits, delete, duplicate and the arrow keys go the same way.
#include <algorithm>
#include <array>
#include <unordered_set>

#include "ai/ai.h"
#include "app/app.h"
#include "layout.h"
#include "nodes.h"
#include "ops/node_fields.h"
#include "ops/op.h"
#include "util/clock.h"

namespace app {
namespace {

model::Actor member(const std::string& me) { return model::Actor{model::Actor::Member{me}}; }

// The ids written as a bracketed list of quoted ids: ["a", "b"].
std::string id_list(const std::vector<std::string>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) out += (i ? ", \"" : "\"") + ids[i] + "\"";
  return out + "]";
}

// Tells once per agent and list of nodes that an agent is working on what an edit touches.
void warn_about_agents(App& a, const hub::Hub& h, const model::File& file, const std::vector<std::string>& touched) {
  const ai::State agents = ai::state(h, file);
  const std::unordered_set<std::string_view> ids(touched.begin(), touched.end());
  for (const ai::Work& w : agents.works) {
    if (std::none_of(w.nodes.begin(), w.nodes.end(), [&](const std::string& id) { return ids.count(id) > 0; }))
      continue;
    std::string key = w.id + id_list(w.nodes);
    if (key != a.agent_warning) {
      a.agent_warning = std::move(key);
      a.toast(w.name + " is working on this layer – your edits there may be overwritten");
    }
    return;
  }
}

// Puts the gesture's nodes back where the before-image had them, on the file as it is now:
// only what a move or resize changes (place, size, fill and hug) goes back, so what a sync
// brought in for those nodes meanwhile stays. The file is laid out again.
void put_back(hub::Hub& h, const std::string& file_id, const std::vector<model::Node>& image,
              const std::vector<std::string>& ids) {
  model::File* file = h.workspace.file_mut(file_id);
  if (!file) return;
  const std::unordered_set<std::string_view> wanted(ids.begin(), ids.end());
  bool changed = false;
  for (const model::Node& old : image) {
    const model::Node* now = wanted.count(old.id) ? file->node(old.id) : nullptr;
    if (!now) continue;
    model::Node back = *now;
    back.x = old.x;
    back.y = old.y;
    back.w = old.w;
    back.h = old.h;
    back.style.fill_width = old.style.fill_width;
    back.style.hug_width = old.style.hug_width;
    back.style.hug_height = old.style.hug_height;
    if (back == *now) continue;
    file->put_node(std::move(back));
    changed = true;
  }
  if (changed) layout::layout_changes(*file);
}

}  // namespace

std::vector<model::Node> selected_nodes(const model::File& file, const std::vector<std::string>& ids) {
  std::vector<model::Node> out;
  for (const std::string& id : ids)
    if (const model::Node* n = file.node(id)) out.push_back(*n);
  return out;
}

bool placed_freely(const model::File& file, const model::Node& node) {
  if (!node.parent || node.style.absolute) return true;
  const model::Node* parent = file.node(*node.parent);
  return !parent || parent->style.layout == model::Layout::Free;
}

std::vector<model::Node> nudged_nodes(const model::File& file, const std::vector<std::string>& ids, Point offset) {
  std::vector<model::Node> out;
  for (const std::string& id : ids) {
    const model::Node* n = file.node(id);
    if (!n || n->locked || !placed_freely(file, *n)) continue;
    model::Node moved = *n;
    moved.x += offset.x;
    moved.y += offset.y;
    out.push_back(std::move(moved));
  }
  return out;
}

void App::submit_merging(hub::Hub& h, ops::Op op, std::optional<std::string> key) {
  if (preview) {
    toast("Preview mode – switch back to yourself to make changes");
    return;
  }
  std::optional<std::string> file_id;
  std::vector<std::string> touched;
  if (const auto* u = op.get_if<ops::UpsertNodes>()) {
    file_id = u->file_id;
    for (const model::Node& n : u->nodes) touched.push_back(n.id);
  } else if (const auto* d = op.get_if<ops::DeleteNodes>()) {
    file_id = d->file_id;
    touched = d->ids;
  } else if (const auto* r = op.get_if<ops::ReorderNode>()) {
    file_id = r->file_id;
  }
  const model::File* file = file_id ? h.workspace.file(*file_id) : nullptr;
  if (file && !touched.empty()) warn_about_agents(*this, h, *file, touched);
  // A deletion also lets go of the comments pinned to what it removes: the step keeps their
  // pins, so that undo puts each back on its node.
  std::optional<std::vector<model::Node>> before;
  std::optional<std::vector<model::Comment>> comments_before;
  if (file) {
    before = file->nodes;
    if (op.get_if<ops::DeleteNodes>()) comments_before = file->comments;
  }
  if (util::Status s = h.submit(member(me), std::move(op)); !s) {
    toast(s.error());
    return;
  }
  if (before)
    record_step(h, *file_id, std::move(*before), std::move(key), comments_before ? &*comments_before : nullptr);
}

void App::record_step(hub::Hub& h, const std::string& file_id, const std::vector<model::Node>& before,
                      std::optional<std::string> key, const std::vector<model::Comment>* comments_before) {
  const model::File* file = h.workspace.file(file_id);
  if (!file) return;
  static const std::vector<model::Comment> kNone;
  const std::vector<model::Comment>& comments_after = comments_before ? file->comments : kNone;
  std::optional<history::Step> step =
      history::Step::diff(file_id, before, file->nodes, comments_before ? *comments_before : kNone, comments_after);
  if (!step) return;
  const double seconds = static_cast<double>(util::now_ms()) / 1000.0;
  history.record(history::Step::merge_key(std::move(*step), std::move(key), seconds));
}

void App::undo(hub::Hub& h, bool redo) {
  if (preview || drag) return;
  std::optional<history::Replay> replay = history.step(h.workspace, redo);
  if (!replay) return;
  bool any = false;
  for (ops::Op& op : replay->ops) {
    if (util::Status s = h.submit(member(me), std::move(op)); !s)
      toast(s.error());
    else
      any = true;
  }
  // Nothing of it was taken (the file may only be viewed now): the step stays where it was
  // instead of moving to the other stack as if it had been carried out.
  if (!any) history.refused(redo);
  const model::File* file = h.workspace.file(replay->file_id);
  std::erase_if(h.selection, [&](const std::string& id) { return !file || !file->node(id); });
}

void App::snapshot(hub::Hub& h, const std::string& file_id) {
  if (const model::File* file = h.workspace.file(file_id)) before = std::make_pair(file_id, file->nodes);
}

void App::commit_nodes(hub::Hub& h, const std::string& file_id, const std::vector<std::string>& ids) {
  const model::File* file = h.workspace.file(file_id);
  if (!file) return;
  std::vector<model::Node> shown = selected_nodes(*file, ids);
  std::optional<std::pair<std::string, std::vector<model::Node>>> image = std::move(before);
  before.reset();
  // The gesture's nodes go back to where it started, on the newest state of the file, and the
  // operation is applied from there: the undo step then holds this gesture and nothing that a
  // sync or an agent changed while it ran, and a refusal leaves the nodes where they were.
  // Only the fields the gesture changed go out, so what others changed in the nodes' other
  // fields since the window last heard of them stays theirs.
  std::vector<model::Node> start;
  ops::UpsertNodes op{file_id, {}};
  if (image && image->first == file_id) {
    put_back(h, file_id, image->second, ids);
    const model::File& from = *h.workspace.file(file_id);
    start = from.nodes;
    op = ops::upsert_changes(from, std::move(shown));
  } else {
    op.nodes = std::move(shown);
  }
  if (util::Status s = h.submit(member(me), std::move(op)); !s) {
    toast(s.error());
    return;
  }
  if (image && image->first == file_id) record_step(h, file_id, start, std::nullopt);
}

void App::delete_selection(hub::Hub& h) {
  if (!h.open_file || h.selection.empty()) return;
  std::vector<std::string> ids = std::move(h.selection);
  h.selection.clear();
  submit_merging(h, ops::DeleteNodes{*h.open_file, std::move(ids)}, std::nullopt);
}

void App::duplicate_selection(hub::Hub& h) {
  if (!h.open_file) return;
  const model::File* file = h.workspace.file(*h.open_file);
  if (!file) return;
  // Every copy is made from the file as it is now, so each lands beside the node it copies.
  std::vector<model::Node> copies;
  std::vector<std::string> tops;
  for (const std::string& id : h.selection) {
    std::vector<model::Node> made = mcp::duplicate(*file, id);
    if (made.empty()) continue;
    tops.push_back(made.front().id);
    std::move(made.begin(), made.end(), std::back_inserter(copies));
  }
  if (copies.empty()) return;
  submit_merging(h, ops::UpsertNodes{*h.open_file, std::move(copies)}, std::nullopt);
  h.selection = std::move(tops);
}

void App::nudge(hub::Hub& h, bool shift, const std::array<bool, 4>& arrows) {
  const float step = shift ? 10.0f : 1.0f;
  const Point offsets[] = {{-step, 0.0f}, {step, 0.0f}, {0.0f, -step}, {0.0f, step}};
  for (size_t i = 0; i < 4; ++i) {
    if (!arrows[i] || !h.open_file) continue;
    const model::File* file = h.workspace.file(*h.open_file);
    if (!file) continue;
    std::vector<model::Node> nodes = nudged_nodes(*file, h.selection, offsets[i]);
    if (nodes.empty()) continue;
    std::string key = "nudge:";
    for (size_t k = 0; k < nodes.size(); ++k) key += (k ? "," : "") + nodes[k].id;
    submit_merging(h, ops::upsert_changes(*file, std::move(nodes)), std::move(key));
  }
}

}  // namespace app

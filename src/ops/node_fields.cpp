// The table of a node's fields by name: how each is compared and copied.
#include "ops/node_fields.h"

#include <algorithm>
#include <utility>

namespace ops {

namespace {

using model::Node;

// One row per field, with plain function pointers, so comparing and copying both work from the
// same list and a field added to the table is picked up by both.
struct NodeField {
  std::string_view name;
  bool (*same)(const Node&, const Node&);
  void (*set)(Node&, const Node&);
};

// Makes both functions from one member path, so a row cannot compare one member and copy another.
// The lambdas capture nothing, which lets them convert to function pointers; `member` may be
// nested, as in style.fill.
#define NODE_FIELD(key, member)                                           \
  NodeField {                                                             \
    key, [](const Node& a, const Node& b) { return a.member == b.member; }, \
        [](Node& to, const Node& from) { to.member = from.member; }       \
  }

// In the order of the node's JSON form, style members where "style" stands.
const NodeField kFields[] = {
    NODE_FIELD("parent", parent),
    NODE_FIELD("kind", kind),
    NODE_FIELD("name", name),
    NODE_FIELD("x", x),
    NODE_FIELD("y", y),
    NODE_FIELD("w", w),
    NODE_FIELD("h", h),
    NODE_FIELD("style.fill", style.fill),
    NODE_FIELD("style.stroke", style.stroke),
    NODE_FIELD("style.stroke_width", style.stroke_width),
    NODE_FIELD("style.radius", style.radius),
    NODE_FIELD("style.opacity", style.opacity),
    NODE_FIELD("style.color", style.color),
    NODE_FIELD("style.font_size", style.font_size),
    NODE_FIELD("style.font_weight", style.font_weight),
    NODE_FIELD("style.text_align", style.text_align),
    NODE_FIELD("style.layout", style.layout),
    NODE_FIELD("style.align_items", style.align_items),
    NODE_FIELD("style.gap", style.gap),
    NODE_FIELD("style.padding", style.padding),
    NODE_FIELD("style.fill_width", style.fill_width),
    NODE_FIELD("style.hug_width", style.hug_width),
    NODE_FIELD("style.hug_height", style.hug_height),
    NODE_FIELD("style.absolute", style.absolute),
    NODE_FIELD("text", text),
    NODE_FIELD("visible", visible),
    NODE_FIELD("locked", locked),
    NODE_FIELD("tag", tag),
    NODE_FIELD("page", page),
};

#undef NODE_FIELD

// Matches the full name exactly, including the "style." prefix, so "fill" alone finds nothing and
// gives null.
const NodeField* find_field(std::string_view name) {
  for (const NodeField& f : kFields)
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace

// Built on the first call and kept for the life of the program. The views point at string literals
// in the table, so they stay valid too.
const std::vector<std::string_view>& node_field_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const NodeField& f : kFields) out.push_back(f.name);
    return out;
  }();
  return names;
}

// Compares with ==, so a NaN coordinate counts as changed even against itself.
std::vector<std::string> changed_fields(const model::Node& a, const model::Node& b) {
  std::vector<std::string> out;
  for (const NodeField& f : kFields)
    if (!f.same(a, b)) out.emplace_back(f.name);
  return out;
}

// Works in two passes: all names are looked up before anything is copied, which is how an unknown
// name leaves `onto` untouched. An empty list succeeds and changes nothing.
bool set_fields(model::Node& onto, const model::Node& from, const std::vector<std::string>& names) {
  std::vector<const NodeField*> found;
  found.reserve(names.size());
  for (const std::string& name : names) {
    const NodeField* f = find_field(name);
    if (!f) return false;
    found.push_back(f);
  }
  for (const NodeField* f : found) f->set(onto, from);
  return true;
}

UpsertNodes upsert_changes(const model::File& seen, std::vector<model::Node> nodes) {
  // The nodes are moved into the operation here, so the loop must walk op.nodes; the parameter no
  // longer holds them.
  UpsertNodes op{seen.id, std::move(nodes)};
  for (const model::Node& n : op.nodes) {
    const model::Node* was = seen.node(n.id);
    // Skips before the map is indexed, because indexing creates an entry and a new node must have
    // none. A known node gets its entry even if nothing differs.
    if (!was) continue;
    // A node listed twice names what either copy changed.
    std::vector<std::string>& names = op.fields[n.id];
    // Merges without repeats: if the first copy of a node changes x and the second changes x and
    // name, the entry ends as x, name.
    for (std::string& name : changed_fields(*was, n))
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return op;
}

}  // namespace ops

#pragma once
// Undo and redo of one person's node edits while others keep editing the same files.
//
// A step keeps only what the edit changed: whole copies of the nodes before and after, the
// child order of the parents involved, and the pins of the comments it moved (a deletion lets
// go of the comments pinned to what it removed). Undo and redo never restore a saved file; they plan
// ordinary node operations against the file as it is now, putting back only the fields the
// step changed, so that edits made by others in the meantime survive and everyone sees the
// undo as a normal edit. The history is kept by the window, never synced or saved.
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "model/records.h"
#include "ops/op.h"

namespace history {

// One node that an edit changed, created (no `before`) or removed (no `after`).
struct Change {
  std::string id;
  std::optional<model::Node> before;
  std::optional<model::Node> after;

  bool operator==(const Change&) const = default;
};

// The children of one parent (none: the file's roots, all pages together), by id, in the order
// of the file's node list, before and after the edit.
struct Order {
  std::optional<std::string> parent;
  std::vector<std::string> before;
  std::vector<std::string> after;

  bool operator==(const Order&) const = default;
};

// Where a comment is pinned: to a node, at an offset from its top-left corner, or to the page.
struct Spot {
  std::optional<std::string> node_id;
  float x = 0.0f;
  float y = 0.0f;

  bool operator==(const Spot&) const = default;
};

// One comment whose pin an edit changed.
struct Pin {
  std::string comment_id;
  Spot before;
  Spot after;

  bool operator==(const Pin&) const = default;
};

// Others' nodes that one undo or redo of a step removed only because they lay inside a node the
// step deletes (someone put them there after the edit), as they were then, in the file's order,
// with the child order of each of their parents (`before` and `after` alike), and the comments
// pinned to anything the move removed (`before` let go, `after` pinned). The opposite move of
// the step gives them back, so that an undo followed by a redo loses no one's layers or pins.
struct Sweep {
  std::vector<model::Node> nodes;
  std::vector<Order> orders;
  std::vector<Pin> pins;

  bool operator==(const Sweep&) const = default;
};

// One undoable edit of one file. At most one change per node id and one order per parent.
struct Step {
  std::string file_id;
  std::vector<Change> changes;
  std::vector<Order> orders;
  std::vector<Pin> pins;  // at most one per comment
  std::optional<std::string> key;  // steps with equal keys may merge into one
  double time = 0.0;               // seconds since the epoch, with fraction
  Sweep swept;                     // what the last move of this step took along; the next gives it back

  // What an edit changed, from copies of the file's nodes (and comments, when given) before
  // and after it; none when nothing changed. Of the comments only the pins of those in both
  // lists count. The key is absent and the time 0.
  static std::optional<Step> diff(const std::string& file_id, const std::vector<model::Node>& before,
                                  const std::vector<model::Node>& after,
                                  const std::vector<model::Comment>& comments_before = {},
                                  const std::vector<model::Comment>& comments_after = {});

  // The step with its merge key (replacing any earlier one) and time set.
  static Step merge_key(Step step, std::optional<std::string> key, double time);

  // Folds a later step of the same file into this one: the earliest `before` and the latest
  // `after` of each node and order are kept; what came back to where it started is dropped.
  void absorb(Step later);

  // Nothing left to do in either direction.
  bool empty() const { return changes.empty() && orders.empty() && pins.empty(); }

  // The operations that take `file` from its present state to the step's `before` state
  // (undo) or its `after` state (redo): at most one delete_nodes, then at most one
  // upsert_nodes, then reorder_node operations, then pin_comment operations. Possibly none.
  // A pin goes back only while the comment is still where the step left it (else someone
  // moved it since, and their pin stays) and the node it names is there.
  // The nodes in `swept` come back too (parents first, in their order) unless a node with their
  // id is there again, which then stays as it is.
  std::vector<ops::Op> plan(const model::File& file, bool undo) const;

  // The others' nodes that `plan(file, undo)` removes beyond the step's own: the descendants
  // of the nodes it deletes that are not themselves deleted by the step.
  Sweep sweeps(const model::File& file, bool undo) const;

  bool operator==(const Step&) const = default;
};

// The ids of the nodes whose parent equals `parent` (none equals none), in list order.
std::vector<std::string> siblings(const std::vector<model::Node>& nodes, const std::optional<std::string>& parent);

// Three-way merge of value trees: each key whose value differs between `from` and `to` is set
// in `cur` to `to`'s value (objects merged key by key); every other key of `cur` stays. When
// one of the three is not an object, `cur` becomes a copy of `to`.
void merge(const json::Value& from, const json::Value& to, json::Value& cur);

// What an undo or redo does: the operations to apply to one file, in order.
struct Replay {
  std::string file_id;
  std::vector<ops::Op> ops;
};

// The undo and redo stacks of one window, newest step last.
struct History {
  static constexpr size_t kMaxSteps = 100;

  std::vector<Step> undo;
  std::vector<Step> redo;

  // Adds a step after an edit: the redo stack empties; a step with the newest step's key, on
  // the same file, within one second of it merges into it (and a merge that comes back to
  // where the burst started removes the step); otherwise it is pushed, the oldest step
  // going when there would be more than 100.
  void record(Step step);

  // The next undo (redo false) or redo: pops steps until one still has something to do and
  // moves it onto the other stack. Steps of files that are gone are dropped. The workspace is
  // only read; the caller applies the operations.
  std::optional<Replay> step(const model::Workspace& workspace, bool redoing);

  // Takes back the move of the last `step` whose replay was refused as a whole (a file that
  // may only be viewed): the step goes back onto the stack it came from, so that the next
  // undo (or redo) offers it again.
  void refused(bool redoing);

  void clear();

 private:
  Sweep unswept_;  // the sweep the last move replaced, for `refused` to put back
};

}  // namespace history

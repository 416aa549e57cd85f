#pragma once
// The canvas's editing state that lives between frames: the pointer gesture under way, the
// in-place text edit and the comment being written.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kinds/kinds.h"
#include "model/records.h"

namespace app {

// A point in page units (design coordinates of the page).
struct Point {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Point&) const = default;
};

// The pointer gesture under way on the canvas.
struct Drag {
  // The view follows the pointer.
  struct Pan {
    bool operator==(const Pan&) const = default;
  };
  // One node a move carries: where it stood (relative to its parent) when the move began.
  struct Moved {
    std::string id;
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Moved&) const = default;
  };
  struct Move {
    std::vector<Moved> nodes;
    Point start;
    Point at;  // the pointer (page) of the preview shown; the start until it moves
    bool operator==(const Move&) const = default;
  };
  // Corners: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
  struct Resize {
    std::string id;
    model::Node node;  // the node as it was when the resize began
    int handle = 0;
    Point start;
    Point at;  // the pointer (page) of the preview shown; the start until it moves
    bool operator==(const Resize&) const = default;
  };
  struct Create {
    std::optional<std::string> parent;
    model::NodeKind kind = model::NodeKind::Rect;
    Point start;
    bool operator==(const Create&) const = default;
  };
  struct Marquee {
    Point start;
    bool operator==(const Marquee&) const = default;
  };

  std::variant<Pan, Move, Resize, Create, Marquee> v;

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&v);
  }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&v);
  }
  bool operator==(const Drag&) const = default;
};

// A text node being edited where it stands on the canvas.
struct InlineText {
  std::string file;
  std::string node;
  std::string text;      // as typed so far
  std::string old_text;  // the node's text when the edit began
  bool first_frame = true;
  // The caret and the other end of the selection (the same when nothing is selected), byte
  // offsets in `text` at the start of a character; a drag that selects with the pointer.
  size_t caret = 0;
  size_t anchor = 0;
  bool dragging = false;
};

// A comment being written at a point of the canvas.
struct CommentDraft {
  std::string text;
  std::optional<std::string> node;  // the node under the click
  Point point;                      // the click, page units
  Point offset;                     // the click relative to the node, or the page point itself
};

// What the comment draft's editor reports in a frame.
enum class DraftAction : uint8_t { None, Cancel, Post };

// Copies of the file's nodes named by `ids`, in their order; ids that name no node are skipped.
std::vector<model::Node> selected_nodes(const model::File& file, const std::vector<std::string>& ids);
// A node stands where its own x and y say, not where a Row or Column parent puts it: it is a
// root, its parent is missing or lays out freely, or it is placed absolutely.
bool placed_freely(const model::File& file, const model::Node& node);
// The nodes an arrow key moves, moved by `offset`: those of `ids` that exist, are not locked
// and are placed freely, in the order of `ids`.
std::vector<model::Node> nudged_nodes(const model::File& file, const std::vector<std::string>& ids, Point offset);

}  // namespace app

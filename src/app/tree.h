#pragma once
// The children of every node of a file, in the file's order, gathered in one pass so that a
// walk over a whole page (painting, the layers list) costs what its nodes cost.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/records.h"

namespace hub {
struct Hub;
}

namespace app {

// Every walk over a node tree stops below this depth.
inline constexpr int kMaxTreeDepth = 200;

// Hashes a key of text as its view, so that a map keyed by strings is looked up by views.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Children {
  // Keyed by copies of the parents' ids: an edit that puts a node back in its place (a text
  // typed where it stands, a drag held) gives the node new strings while the file's state, and
  // so these children, stay the same.
  std::unordered_map<std::string, std::vector<const model::Node*>, TextHash, std::equal_to<>> of;
  explicit Children(const model::File& file) {
    for (const model::Node& n : file.nodes)
      if (n.parent) of[*n.parent].push_back(&n);
  }
  const std::vector<const model::Node*>& operator()(std::string_view id) const {
    static const std::vector<const model::Node*> none;
    auto it = of.find(id);
    return it == of.end() ? none : it->second;
  }
};

// What tells one state of a file of the hub's workspace from every other in this process: the
// workspace's serial and revision, the file's version, and where its nodes are. Whatever is
// worked out from the file (and points into its nodes) is kept under it between frames.
struct FileKey {
  uint64_t serial = 0;
  uint64_t rev = 0;
  uint64_t version = 0;
  const model::File* file = nullptr;
  const model::Node* nodes = nullptr;
  size_t count = 0;
  bool operator==(const FileKey&) const = default;
};
FileKey file_key(const hub::Hub& h, const model::File& file);

// The children of `file`, a file of `h`'s workspace, gathered once for that state of the file
// and shared by everything the window draws of it (main thread only). A holder keeps its copy
// alive through an edit that makes the next caller gather them again.
std::shared_ptr<const Children> children_of(const hub::Hub& h, const model::File& file);

}  // namespace app

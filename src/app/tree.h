#pragma once
// The children of every node of a file, in the file's order, gathered in one pass so that a
// walk over a whole page (painting, the layers list) costs what its nodes cost.
#include <cstddef>
#include <cstdint>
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

struct Children {
  // The parents' ids that the keys of `of` view, held here: an edit that puts a node back in
  // its place (a text typed where it stands, a drag held) gives the node new strings while
  // the file's state, and so these children, stay the same.
  std::string ids;
  std::unordered_map<std::string_view, std::vector<const model::Node*>> of;
  explicit Children(const model::File& file) {
    size_t room = 0;
    for (const model::Node& n : file.nodes)
      if (n.parent) room += n.parent->size();
    ids.reserve(room);  // appended below without ever growing past it, so no view moves
    for (const model::Node& n : file.nodes) {
      if (!n.parent) continue;
      auto it = of.find(*n.parent);
      if (it == of.end()) {
        const size_t at = ids.size();
        ids += *n.parent;
        it = of.emplace(std::string_view(ids).substr(at, n.parent->size()), std::vector<const model::Node*>{}).first;
      }
      it->second.push_back(&n);
    }
  }
  Children(const Children&) = delete;
  Children& operator=(const Children&) = delete;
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

#include "app/tree.h"

#include <type_traits>

#include "hub/hub.h"

namespace app {

// A file moved within the workspace's list keeps its nodes where they are: the key's place of
// the nodes only changes with an edit.
static_assert(std::is_nothrow_move_constructible_v<model::File>);

FileKey file_key(const hub::Hub& h, const model::File& file) {
  return FileKey{h.serial, h.workspace.rev, file.version, &file, file.nodes.data(), file.nodes.size()};
}

std::shared_ptr<const Children> children_of(const hub::Hub& h, const model::File& file) {
  static FileKey key;
  static std::shared_ptr<const Children> kept;
  const FileKey now = file_key(h, file);
  if (!kept || !(key == now)) {
    kept = std::make_shared<const Children>(file);
    key = now;
  }
  return kept;
}

}  // namespace app

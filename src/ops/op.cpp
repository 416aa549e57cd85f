#include "ops/op.h"

namespace ops {

const std::string* Op::file_id() const {
  return std::visit(
      [](const auto& k) -> const std::string* {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, CreateFile> || std::is_same_v<T, RenameFile> ||
                      std::is_same_v<T, DeleteFile> || std::is_same_v<T, SetFileArchived> ||
                      std::is_same_v<T, SetFileKind>)
          return &k.id;
        else if constexpr (std::is_same_v<T, SetPages> || std::is_same_v<T, DeletePage> ||
                           std::is_same_v<T, ShareFile> || std::is_same_v<T, CreateLink> ||
                           std::is_same_v<T, RevokeLink> || std::is_same_v<T, UpsertNodes> ||
                           std::is_same_v<T, DeleteNodes> || std::is_same_v<T, ReorderNode> ||
                           std::is_same_v<T, AddComment> || std::is_same_v<T, ReplyComment> ||
                           std::is_same_v<T, ResolveComment>)
          return &k.file_id;
        else
          return nullptr;
      },
      v);
}

}  // namespace ops

/*
 * Finds the file that an operation names by following the held kind's compile-time description,
 * and stops the build if a kind has a file_id member that its description does not point to.
 */
#include "ops/op.h"

namespace ops {

namespace {

// A kind with a `file_id` of its own names that file.
template <class... K>
constexpr bool file_ids_described(const std::variant<K...>*) {
  return ((!requires { &K::file_id; } || K::kind_info.file == FileRef::FileId) && ...);
}
static_assert(file_ids_described(static_cast<const Kinds*>(nullptr)), "a kind's file_id is not in its KindInfo");

}  // namespace

const std::string* Op::file_id() const {
  return std::visit(
      [](const auto& k) -> const std::string* {
        using T = std::decay_t<decltype(k)>;
        // The branch must be chosen at compile time, since kinds lack the members that other
        // branches read. The pointer leads into the operation itself and is valid only while that
        // kind stays in place.
        if constexpr (T::kind_info.file == FileRef::Id)
          return &k.id;
        else if constexpr (T::kind_info.file == FileRef::FileId)
          return &k.file_id;
        else
          return nullptr;
      },
      v);
}

}  // namespace ops

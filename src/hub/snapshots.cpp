/*
 * Hands out shared file copies, remaking one when its version differs or it was marked stale, and
 * seeds the replacement with what was derived from the old copy.
 */
#include "hub/snapshots.h"

#include <utility>

namespace hub {

Snapshot::Snapshot(const model::File& file, std::shared_ptr<const void> earlier, std::type_index earlier_kind)
    : file_(file), kind_(typeid(void)), earlier_(std::move(earlier)), earlier_kind_(earlier_kind) {
  // A copy starts without the index its lookups use.
  file_.reindex();
}

std::pair<std::shared_ptr<const void>, std::type_index> Snapshot::seed() const {
  // `derived` holds this mutex for the whole of `make`; a failed try costs only the reuse, as the
  // next copy then derives from nothing.
  std::unique_lock hold(mutex_, std::try_to_lock);
  if (!hold) return {nullptr, typeid(void)};
  if (derived_) return {derived_, kind_};
  // Lets a seed skip versions: text derived at 5 still reaches 7 if nobody derived at 6.
  return {earlier_, earlier_kind_};
}

SnapshotRef Snapshots::get(const model::File& file, bool keep) {
  auto it = entries_.find(file.id);
  if (it != entries_.end() && !it->second.stale && it->second.version == file.version) {
    it->second.used = ++uses_;
    return it->second.snapshot;
  }
  std::pair<std::shared_ptr<const void>, std::type_index> seed{nullptr, typeid(void)};
  // Must precede the erase or overwrite below, which drops the entry's reference to the old copy.
  if (it != entries_.end()) seed = it->second.snapshot->seed();
  SnapshotRef made = std::make_shared<const Snapshot>(file, std::move(seed.first), seed.second);
  if (!keep) {
    if (it != entries_.end()) entries_.erase(it);
    return made;
  }
  entries_[file.id] = Entry{file.version, false, ++uses_, made};
  // The new entry has the highest `used`, so a 17th file evicts another, whose readers keep their
  // references.
  while (entries_.size() > kKept) {
    auto oldest = entries_.begin();
    for (auto e = entries_.begin(); e != entries_.end(); ++e)
      if (e->second.used < oldest->second.used) oldest = e;
    entries_.erase(oldest);
  }
  return made;
}

void Snapshots::changed(const std::string* file_id) {
  // The copy is made again when next asked for; until then it stays as the seed of the next.
  if (file_id) {
    if (auto it = entries_.find(*file_id); it != entries_.end()) it->second.stale = true;
    return;
  }
  for (auto& [id, e] : entries_) e.stale = true;
}

}  // namespace hub

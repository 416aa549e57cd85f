#include "hub/sync_views.h"

namespace hub {

void SyncViews::keep(const std::string& person, ViewRef view) {
  std::lock_guard lock(mutex_);
  std::deque<ViewRef>& views = by_person_[person];
  // Views of an epoch that ended may show records that were dropped.
  while (!views.empty() && views.front()->mark.epoch != view->mark.epoch) views.pop_front();
  // Kept in the order of their marks, which requests that took their views under the hub's
  // lock may bring here in another order.
  auto at = views.end();
  while (at != views.begin() && (*(at - 1))->mark.seq > view->mark.seq) --at;
  views.insert(at, std::move(view));
  while (views.size() > kKept) views.pop_front();
}

SyncViews::ViewRef SyncViews::newest_saved(const std::string& person, ViewRef mine, const JournalMark& saved) {
  if (mine->mark.epoch != saved.epoch) return mine;
  std::lock_guard lock(mutex_);
  auto it = by_person_.find(person);
  if (it == by_person_.end()) return mine;
  std::deque<ViewRef>& views = it->second;
  ViewRef best = mine;
  size_t found = views.size();
  for (size_t i = 0; i < views.size(); ++i) {
    const JournalMark& m = views[i]->mark;
    if (m.epoch != saved.epoch || m.seq > saved.seq) continue;
    if (m.seq >= best->mark.seq) {
      best = views[i];
      found = i;
    }
  }
  if (found < views.size()) views.erase(views.begin(), views.begin() + static_cast<std::ptrdiff_t>(found));
  return best;
}

size_t SyncViews::size() {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& [person, views] : by_person_) n += views.size();
  return n;
}

}  // namespace hub

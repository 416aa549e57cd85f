#include "hub/census.h"

#include <algorithm>
#include <limits>

namespace hub {

Census::Census(const ServerLimits& limits) : limits_(limits), shed_from_(shedding_from(limits.connections)) {}

size_t Census::shedding_from(size_t cap) {
  const size_t margin = std::min(cap / 10, size_t{1000});
  return margin == 0 ? std::numeric_limits<size_t>::max() : cap - margin;
}

bool Census::enter(const std::string& peer) {
  std::shared_ptr<Sheddable> oldest;
  bool admitted = false;
  {
    std::lock_guard lock(mutex_);
    if (open_ >= shed_from_) oldest = pop_oldest();
    if (open_ < limits_.connections) {
      size_t& mine = peers_[peer];
      if (mine < limits_.per_peer) {
        ++mine;
        ++open_;
        admitted = true;
      } else if (mine == 0) {
        peers_.erase(peer);
      }
    }
  }
  if (oldest) oldest->shed();
  return admitted;
}

void Census::leave(const std::string& peer, Place& place) {
  std::lock_guard lock(mutex_);
  unlist(place);
  --open_;
  auto it = peers_.find(peer);
  if (--it->second == 0) peers_.erase(it);
}

void Census::waiting(Place& place, std::weak_ptr<Sheddable> who) {
  std::lock_guard lock(mutex_);
  unlist(place);
  place.at = waiting_.insert(waiting_.end(), std::move(who));
  place.listed = true;
}

void Census::busy(Place& place) {
  std::lock_guard lock(mutex_);
  unlist(place);
}

size_t Census::open() {
  std::lock_guard lock(mutex_);
  return open_;
}

void Census::unlist(Place& place) {
  if (!place.listed) return;
  waiting_.erase(place.at);
  place.listed = false;
}

// The connection that has waited longest and is still there; it leaves the list.
std::shared_ptr<Sheddable> Census::pop_oldest() {
  // Each entry stays in the list until its connection moves or leaves (its place points at
  // it); one tried is moved to the end so that it is not chosen twice. A connection that is
  // going away leaves the list itself.
  for (size_t tries = waiting_.size(); tries > 0; --tries) {
    std::shared_ptr<Sheddable> first = waiting_.front().lock();
    waiting_.splice(waiting_.end(), waiting_, waiting_.begin());
    if (first) return first;
  }
  return nullptr;
}

}  // namespace hub

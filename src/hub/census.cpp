#include "hub/census.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace hub {

ServerLimits fit_to_files(ServerLimits limits, size_t files, size_t workers) {
  const size_t own = std::max<size_t>(64, files / 10) + 2 * workers;
  const size_t room = files > own ? files - own : 1;
  limits.connections = std::min(limits.connections, room);
  limits.per_peer = std::min(limits.per_peer, limits.connections);
  return limits;
}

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
      if (mine < limits_.per_peer || unlimited(peer)) {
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

bool Census::unlimited(const std::string& peer) const {
  return std::find(limits_.unlimited_peers.begin(), limits_.unlimited_peers.end(), peer) !=
         limits_.unlimited_peers.end();
}

void Census::leave(const std::string& peer, Place& place) {
  std::lock_guard lock(mutex_);
  unlist(place);
  unlist_answer(place);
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

void Census::answering(Place& place, std::weak_ptr<Sheddable> who, size_t bytes) {
  std::vector<std::shared_ptr<Sheddable>> cut;
  {
    std::lock_guard lock(mutex_);
    unlist_answer(place);
    const auto now = std::chrono::steady_clock::now();
    place.answer = answering_.insert(answering_.end(), Answer{std::move(who), &place, bytes, now});
    place.answering = true;
    answer_bytes_ += bytes;
    // The stalled ones leave the list as they are cut, so that each is counted once; their
    // connections close soon after on their own threads.
    size_t over = answer_bytes_ > limits_.reply_bytes ? answer_bytes_ - limits_.reply_bytes : 0;
    while (over > 0 && !answering_.empty() && now - answering_.front().taken >= kStalled) {
      Answer& first = answering_.front();
      // A connection that is going away gives its bytes back itself as it leaves.
      if (std::shared_ptr<Sheddable> stalled = first.who.lock()) {
        over -= std::min(over, first.bytes);
        cut.push_back(std::move(stalled));
        unlist_answer(*first.place);
      } else {
        break;
      }
    }
  }
  for (auto& c : cut) c->shed();
}

void Census::taken(Place& place) {
  std::lock_guard lock(mutex_);
  if (!place.answering) return;
  place.answer->taken = std::chrono::steady_clock::now();
  answering_.splice(answering_.end(), answering_, place.answer);
}

void Census::answered(Place& place) {
  std::lock_guard lock(mutex_);
  unlist_answer(place);
}

size_t Census::answer_bytes() {
  std::lock_guard lock(mutex_);
  return answer_bytes_;
}

void Census::unlist_answer(Place& place) {
  if (!place.answering) return;
  answer_bytes_ -= place.answer->bytes;
  answering_.erase(place.answer);
  place.answering = false;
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

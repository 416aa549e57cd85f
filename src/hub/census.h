#pragma once
// The connection census of a server: the open connections, in all and per peer address, and
// those waiting for a request's bytes, with the caps that keep a few clients from taking
// every place.
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "hub/http.h"

namespace hub {

// A connection as the census sees it: something it can ask to close.
class Sheddable {
 public:
  virtual ~Sheddable() = default;
  // Closes the connection soon, on its own thread.
  virtual void shed() = 0;
};

// The open connections, in all and per peer address, and those waiting for a request's bytes
// (idle, or a request not yet whole), oldest first. When the open connections near the cap,
// each new one closes the connection that has waited longest, so that slow or idle clients
// cannot fill the server and shut everyone else out.
class Census {
 public:
  using Waiting = std::list<std::weak_ptr<Sheddable>>;
  // Where a connection stands in the waiting list (only the census touches it).
  struct Place {
    Waiting::iterator at;
    bool listed = false;
  };

  explicit Census(const ServerLimits& limits);

  // The open connections from which each new one sheds the oldest waiting: a tenth of the
  // places (at most 1000) are kept for newcomers; none below ten places.
  static size_t shedding_from(size_t cap);

  // Counts a new connection from `peer`; false when a cap leaves it no place (it is closed).
  bool enter(const std::string& peer);
  void leave(const std::string& peer, Place& place);
  // The connection waits for a request from now on (it goes to the end of the list).
  void waiting(Place& place, std::weak_ptr<Sheddable> who);
  // The connection's request is whole: it is being answered.
  void busy(Place& place);
  size_t open();

 private:
  void unlist(Place& place);
  std::shared_ptr<Sheddable> pop_oldest();

  const ServerLimits limits_;
  const size_t shed_from_;
  std::mutex mutex_;
  size_t open_ = 0;
  std::unordered_map<std::string, size_t> peers_;
  Waiting waiting_;
};

}  // namespace hub

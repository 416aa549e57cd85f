#pragma once
// The connection census of a server: the open connections, in all and per peer address, and
// those waiting for a request's bytes, with the caps that keep a few clients from taking
// every place.
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "hub/http.h"

namespace hub {

// `limits` with the connection caps lowered to what an open-file limit of `files` leaves for
// connections: a tenth of the files (at least 64) and two for each worker stay for the server's
// own (data file, journal, listening sockets, downloads, mail), so that accepting never takes
// the descriptors the server needs to save, and newcomers near the cap are still accepted.
ServerLimits fit_to_files(ServerLimits limits, size_t files, size_t workers);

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
    // A connection whose answer is not yet all taken, with the bytes it holds and the last time
  // its client took a part.
  struct Place;
  struct Answer {
    std::weak_ptr<Sheddable> who;
    Place* place = nullptr;
    size_t bytes = 0;
    std::chrono::steady_clock::time_point taken;
  };
  using Answering = std::list<Answer>;
  // Where a connection stands in the lists (only the census touches it).
  struct Place {
    Waiting::iterator at;
    bool listed = false;
    Answering::iterator answer;
    bool answering = false;
  };

  // How long a client may take nothing of its answer before, with the answers over their
  // budget, its connection is cut.
  static constexpr std::chrono::milliseconds kStalled{1000};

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

  // The connection holds an answer of `bytes` until `answered`. When the answers of all
  // connections hold more than their budget, the connections whose clients took nothing for
  // kStalled are cut, longest stalled first, until they fit.
  void answering(Place& place, std::weak_ptr<Sheddable> who, size_t bytes);
  // The client took a part of the answer.
  void taken(Place& place);
  void answered(Place& place);
  size_t answer_bytes();

 private:
  void unlist(Place& place);
  void unlist_answer(Place& place);
  bool unlimited(const std::string& peer) const;
  std::shared_ptr<Sheddable> pop_oldest();

  const ServerLimits limits_;
  const size_t shed_from_;
  std::mutex mutex_;
  size_t open_ = 0;
  std::unordered_map<std::string, size_t> peers_;
  Waiting waiting_;
  // Oldest taken first.
  Answering answering_;
  size_t answer_bytes_ = 0;
};

}  // namespace hub

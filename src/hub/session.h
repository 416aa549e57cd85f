#pragma once
// The Beast session: one client connection read a request at a time within its deadlines and
// limits, answered by the request workers, its answer written a part at a time.
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hub/body_limits.h"
#include "hub/census.h"
#include "hub/http.h"

namespace hub {

// What a connection knows about the request that the answer depends on.
struct Exchange {
  unsigned version = 11;
  bool keep_alive = false;
  bool head = false;
};

// An answer as it goes on the wire.
struct Message {
  std::string head;  // status line and headers
  std::string body;  // left unsent in the answer to HEAD, as are `more` and `file`
  std::vector<SharedBytes> more;
  std::shared_ptr<const FileBytes> file;
};

// The answer on the wire: the status line, Content-Type, the reply's sendable headers in
// order, the guards, then the framing; the body packed when the client takes gzip.
Message message_of(Reply reply, const Request& request, const Exchange& exchange);

// The request workers: at most `places` threads run handler calls at once. A handler call
// that waits for the disk (its change being flushed) gives up its place while it waits, and
// the next request takes it, on a sleeping thread or on one made for it: so every request
// that reaches the journal while a flush runs joins the next flush, however few places there
// are. Threads made that way stay for the next wait.
class Workers {
 public:
  explicit Workers(size_t n) : places_(n) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < n; ++i) spawn_locked();
  }
  ~Workers() { stop(); }

  void post(std::function<void()> job) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      jobs_.push_back(std::move(job));
      queued_.store(jobs_.size(), std::memory_order_relaxed);
      wake = sleeping_ > 0;
      // Every thread busy, some of them waiting aside: the job gets a thread of its own.
      if (busy_ == threads_.size() && running_ < places_) spawn_locked();
    }
    if (wake) ready_.notify_one();
  }

  // The calling worker's handler call waits for something other than the processor: its
  // place goes to the next job until `step_back`.
  void step_aside() {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      --running_;
      if (jobs_.empty() || stopping_) return;
      wake = sleeping_ > 0;
      if (busy_ == threads_.size()) spawn_locked();
    }
    if (wake) ready_.notify_one();
  }
  void step_back() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  // The pool whose thread this is (none outside a worker).
  static inline thread_local Workers* current = nullptr;

  // Drops the jobs not started and waits for the running ones.
  void stop() {
    std::deque<std::function<void()>> dropped;
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(jobs_);
      queued_.store(0, std::memory_order_relaxed);
      threads.swap(threads_);
    }
    ready_.notify_all();
    for (std::thread& t : threads) t.join();
  }

 private:
  // How long a worker that found nothing to do looks for the next job before it sleeps. Under
  // load the next request arrives within microseconds, and putting a thread to sleep and
  // waking it again costs more than that; when nothing comes, a worker has spent a moment.
  static constexpr std::chrono::microseconds kLookout{50};
  // Threads beyond the places, for handler calls that wait: more waits than this queue the
  // next requests until one ends.
  static constexpr size_t kMostAside = 4096;

  void spawn_locked() {
    if (stopping_ || threads_.size() >= places_ + kMostAside) return;
    threads_.emplace_back([this] { run(); });
  }

  void run() {
    current = this;
    std::function<void()> job;
    while (true) {
      if (!job) {
        if (queued_.load(std::memory_order_relaxed) == 0) {
          const auto until = std::chrono::steady_clock::now() + kLookout;
          while (queued_.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        }
        std::unique_lock lock(mutex_);
        ++sleeping_;
        ready_.wait(lock, [this] { return stopping_ || (!jobs_.empty() && running_ < places_); });
        --sleeping_;
        if (stopping_) return;
        take_locked(job);
      }
      job();
      job = nullptr;
      bool wake = false;
      {
        // The place is given back and, when a job waits, the next one taken in the same hold of
        // the lock: every request takes the lock several times, from every thread.
        std::lock_guard lock(mutex_);
        --running_;
        --busy_;
        if (!stopping_ && !jobs_.empty() && running_ < places_) take_locked(job);
        // A job may have waited for a place while waits that ended held more than all of them.
        wake = !jobs_.empty() && sleeping_ > 0 && running_ < places_;
      }
      if (wake) ready_.notify_one();
    }
  }

  // Takes the first job into a place; the lock is held and a job waits.
  void take_locked(std::function<void()>& job) {
    job = std::move(jobs_.front());
    jobs_.pop_front();
    queued_.store(jobs_.size(), std::memory_order_relaxed);
    ++running_;
    ++busy_;
  }

  const size_t places_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  // The jobs waiting, readable without the lock by workers looking out for the next one.
  std::atomic<size_t> queued_ = 0;
  size_t sleeping_ = 0;
  size_t running_ = 0;  // handler calls holding a place
  size_t busy_ = 0;     // threads in a handler call, holding a place or waiting aside
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// What every connection of one server shares. It outlives every handler call: the server joins
// its threads before it goes.
struct Core {
  Handler handler;
  QuickHandler quick;
  ServerLimits limits;
  std::shared_ptr<Census> census;
  BodyBudget bodies;
  Workers workers;

  Core(Handler h, QuickHandler q, const ServerLimits& l, size_t n)
      : handler(std::move(h)),
        quick(std::move(q)),
        limits(l),
        census(std::make_shared<Census>(l)),
        bodies(l.body_bytes),
        workers(n) {}

  Message answer(const Request& request, const Exchange& exchange);
  // The answer of the quick handler, made on the connection's own thread; none when it
  // leaves the request to the workers.
  std::optional<Message> quick_answer(const Request& request, const Exchange& exchange);
  static Message wire(Reply reply, const Request& request, const Exchange& exchange);
};

// Serves an accepted connection from `peer` (counted in the census already) until it closes.
void open_session(boost::asio::ip::tcp::socket socket, Core& core, std::string peer);

}  // namespace hub

#pragma once
// The result of one background job of the window (a sign-in or a session check) and the
// one-message channel that brings it to the frame loop. A job thread never touches the hub
// or the App: it only sends its one message, and the frame loop looks for it without waiting.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "sync/sync.h"
#include "util/result.h"

namespace app {

struct Job {
  // The session token the team server issued, or the message for the sign-in card.
  struct Login {
    util::Result<std::string> result;
  };
  // Exactly the session check's answer: the session's owner, or why it failed.
  struct Check {
    std::variant<sync_client::Person, sync_client::Refusal> result;
  };
  std::variant<Login, Check> message;
};

namespace detail {
struct JobSlot {
  std::mutex mutex;
  std::optional<Job> message;
  bool sender_gone = false;
};
}  // namespace detail

// The sending end, held by the job's thread. Dropping it without sending tells the frame
// loop that no message will come.
class JobSender {
 public:
  explicit JobSender(std::shared_ptr<detail::JobSlot> slot) : slot_(std::move(slot)) {}
  JobSender(JobSender&&) = default;
  JobSender& operator=(JobSender&&) = default;
  ~JobSender();
  // Sends the one message; later ones are ignored.
  void send(Job job);

 private:
  std::shared_ptr<detail::JobSlot> slot_;
};

// The receiving end, kept in App.job.
class JobReceiver {
 public:
  explicit JobReceiver(std::shared_ptr<detail::JobSlot> slot) : slot_(std::move(slot)) {}
  struct Poll {
    std::optional<Job> message;  // the message, when it came
    bool gone = false;           // no message and none will come
  };
  // Looks for the message without waiting.
  Poll poll();

 private:
  std::shared_ptr<detail::JobSlot> slot_;
};

// A new channel.
std::pair<JobSender, JobReceiver> job_channel();

// The window's background threads. Each is handed a flag that turns true when the owner
// goes away; the destructor sets it and joins every thread, so no thread outlives the
// window's state (a thread still inside the network library when the program exits would
// leave that library half torn down).
class Background {
 public:
  using Work = std::function<void(const std::atomic<bool>& stop)>;
  Background() = default;
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background();

  // Runs `work` on a new thread; threads that have finished are joined first.
  void run(Work work);
  // How many threads are still running.
  size_t running();

 private:
  struct Thread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap(bool all);

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Thread> threads_;
};

}  // namespace app

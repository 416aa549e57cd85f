/*
 * Passes one message from a job's thread to the frame loop through a slot both ends share under
 * its mutex, and keeps the background threads until they are joined.
 */
#include "app/job.h"

namespace app {

JobSender::~JobSender() {
  if (!slot_) return;
  std::lock_guard<std::mutex> lock(slot_->mutex);
  slot_->sender_gone = true;
}

void JobSender::send(Job job) {
  if (!slot_) return;
  std::lock_guard<std::mutex> lock(slot_->mutex);
  if (!slot_->message && !slot_->sender_gone) slot_->message = std::move(job);
}

JobReceiver::Poll JobReceiver::poll() {
  std::lock_guard<std::mutex> lock(slot_->mutex);
  Poll out;
  if (slot_->message) {
    out.message = std::move(slot_->message);
    // A moved-from optional still holds a value, so without this reset the next poll would deliver
    // a message again.
    slot_->message.reset();
    slot_->sender_gone = true;  // one message per job
  } else {
    out.gone = slot_->sender_gone;
  }
  return out;
}

std::pair<JobSender, JobReceiver> job_channel() {
  auto slot = std::make_shared<detail::JobSlot>();
  return {JobSender(slot), JobReceiver(slot)};
}

Background::~Background() {
  // Set before the joins, so work that watches the flag can return.
  stop_ = true;
  reap(true);
}

void Background::run(Work work) {
  reap(false);
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([this, work = std::move(work), done] {
    work(stop_);
    *done = true;
  });
  std::lock_guard<std::mutex> lock(mutex_);
  threads_.push_back(Thread{std::move(thread), std::move(done)});
}

size_t Background::running() {
  reap(false);
  std::lock_guard<std::mutex> lock(mutex_);
  return threads_.size();
}

void Background::reap(bool all) {
  std::vector<Thread> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto keep = threads_.begin();
    for (auto it = threads_.begin(); it != threads_.end(); ++it) {
      if (all || it->done->load()) {
        finished.push_back(std::move(*it));
      } else {
        // Assigning over a joinable std::thread ends the program, so an entry never moves onto
        // itself; with A done and B running, B moves into A's emptied place.
        if (keep != it) *keep = std::move(*it);
        ++keep;
      }
    }
    threads_.erase(keep, threads_.end());
  }
  for (Thread& t : finished) t.thread.join();
}

}  // namespace app

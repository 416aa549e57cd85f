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

}  // namespace app

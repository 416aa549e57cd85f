#pragma once
// A value that several threads share, reachable only through a lock handle. Whoever needs the
// value takes `lock()` and keeps the handle for as long as it reads or changes the value; the
// lock goes with the handle. A holder can also wait, with the lock let go, until the value
// reaches a state it waits for: every handle that lets go wakes the waiting holders to look
// again.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <pthread.h>
#include <utility>

#include "util/thread_safety.h"

namespace util {

// A mutex that clang's thread-safety analysis knows as one. It spins a moment before it sleeps
// (glibc's adaptive kind): its holders keep it for microseconds, and putting a thread to sleep
// and waking it again costs more than that.
class TARVO_CAPABILITY("mutex") Mutex {
 public:
  Mutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  ~Mutex() { pthread_mutex_destroy(&mutex_); }
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() TARVO_ACQUIRE() { pthread_mutex_lock(&mutex_); }
  void unlock() TARVO_RELEASE() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

template <class T>
class Guarded {
 public:
  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // The lock on the value; the value is reached through it. Moving it moves the lock.
  class Locked {
   public:
    Locked(Locked&&) noexcept = default;
    Locked& operator=(Locked&&) = delete;
    ~Locked() TARVO_NO_THREAD_SAFETY_ANALYSIS {
      if (!lock_.owns_lock()) return;
      const bool wake = owner_->waiting_ > 0;
      lock_.unlock();
      if (wake) owner_->changed_.notify_all();
    }

    // A handle exists only while its lock is held.
    T& operator*() const TARVO_NO_THREAD_SAFETY_ANALYSIS { return owner_->value_; }
    T* operator->() const TARVO_NO_THREAD_SAFETY_ANALYSIS { return &owner_->value_; }

    // Lets the lock go until `ready(value)` holds or `deadline` passes, then holds it again;
    // true when `ready` holds. What other holders changed meanwhile is seen.
    template <class Clock, class Duration, class Ready>
    bool wait_until(const std::chrono::time_point<Clock, Duration>& deadline, Ready ready)
        TARVO_NO_THREAD_SAFETY_ANALYSIS {
      ++owner_->waiting_;
      const bool met = owner_->changed_.wait_until(lock_, deadline, [&] { return ready(**this); });
      --owner_->waiting_;
      return met;
    }

   private:
    friend class Guarded;
    explicit Locked(Guarded& owner) : owner_(&owner), lock_(owner.mutex_) {}

    Guarded* owner_;
    std::unique_lock<Mutex> lock_;
  };

  Locked lock() { return Locked(*this); }

  // `fn(value)` with the lock held; its result.
  template <class Fn>
  decltype(auto) with(Fn&& fn) {
    Locked held = lock();
    return std::forward<Fn>(fn)(*held);
  }

 private:
  Mutex mutex_;
  std::condition_variable_any changed_;
  size_t waiting_ TARVO_GUARDED_BY(mutex_) = 0;
  T value_ TARVO_GUARDED_BY(mutex_);
};

}  // namespace util

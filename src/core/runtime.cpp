#include "core/runtime.h"

#include <deque>

namespace vorn::core {
namespace {

// Threads park for a while when idle, then end; a new task wakes one or starts one.
class Pool {
 public:
  void submit(std::function<void()> fn) {
    std::unique_lock lock(m_);
    queue_.push_back(std::move(fn));
    // Each idle thread takes one queued task; tasks beyond them need a thread of their own,
    // or a task waiting on a later one would wait forever.
    if (queue_.size() <= idle_) {
      cv_.notify_one();
      return;
    }
    ++threads_;
    lock.unlock();
    std::thread([this] { worker(); }).detach();
  }

  std::size_t threads() {
    std::lock_guard lock(m_);
    return threads_;
  }

  void wait_until_idle() {
    std::unique_lock lock(m_);
    idle_cv_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
  }

 private:
  void worker() {
    std::unique_lock lock(m_);
    for (;;) {
      while (queue_.empty()) {
        ++idle_;
        bool woke =
            cv_.wait_for(lock, std::chrono::seconds(30), [this] { return !queue_.empty(); });
        --idle_;
        if (!woke) {
          --threads_;
          return;
        }
      }
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
      lock.unlock();
      fn();
      fn = nullptr;  // what the task held goes while it still counts as running
      lock.lock();
      if (--running_ == 0 && queue_.empty()) idle_cv_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
};

Pool& pool() {
  // Leaked on purpose: detached tasks may still run while statics are destroyed at exit.
  static Pool* p = new Pool();
  return *p;
}

}  // namespace

void spawn(std::function<void()> fn) {
  pool().submit(std::move(fn));
}

std::size_t pool_thread_count() {
  return pool().threads();
}

void wait_for_tasks() {
  pool().wait_until_idle();
}

Ticker::Ticker(std::chrono::milliseconds period, std::function<void()> tick) {
  thread_ = std::thread([this, period, tick = std::move(tick)] {
    std::unique_lock lock(m_);
    while (!cv_.wait_for(lock, period, [this] { return stopping_; })) {
      lock.unlock();
      tick();
      lock.lock();
    }
  });
}

void Ticker::stop() {
  {
    std::lock_guard lock(m_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

Ticker::~Ticker() {
  stop();
  if (thread_.joinable()) thread_.detach();
}

}  // namespace vorn::core

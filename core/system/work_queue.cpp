#include "system/work_queue.hpp"

namespace lumiscribe::system {

WorkQueue::WorkQueue(std::size_t max_threads) : max_threads_(max_threads) {}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void WorkQueue::push(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    // Every queued task beyond the idle threads needs a thread of its own, up to the limit.
    if (queue_.size() > idle_ && (max_threads_ == kUnlimited || threads_.size() < max_threads_)) {
      threads_.emplace_back([this] { serve(); });
      return;
    }
  }
  wake_.notify_one();
}

void WorkQueue::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping, and nothing left to run
    auto work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
    lock.lock();
  }
}

}  // namespace lumiscribe::system

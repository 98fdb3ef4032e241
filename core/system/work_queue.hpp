#pragma once
// Work run on threads of a queue's own. A queue with a limit of one runs its work in order; an
// unlimited one starts a thread whenever every thread it has is busy, so a long task (a
// download, a model run) never holds up the next.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumiscribe::system {

class WorkQueue {
 public:
  static constexpr std::size_t kUnlimited = 0;

  explicit WorkQueue(std::size_t max_threads);
  // Runs the work still queued, then joins the threads.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // From any thread. The work must not throw.
  void push(std::function<void()> work);

 private:
  void serve();

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace lumiscribe::system

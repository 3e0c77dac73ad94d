#pragma once
// Workers for a step of long work: the items handed out one at a time to threads that
// live for that step, while the calling thread waits and polls (for progress, a cancel,
// or results to pass on in order).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace kestrel {

class WorkerPool {
 public:
  // At least one thread; the caller says how many (platform/os.h UsableCores for one
  // per core the process may use).
  explicit WorkerPool(unsigned threads);
  unsigned threads() const { return threads_; }

  // Runs item(0 .. count-1) on min(threads, count) threads and returns once all have
  // ended. Meanwhile the calling thread runs `poll` every 40 ms, or sooner after a Wake.
  // Once `stop` is true no further item is started. One Run at a time.
  void Run(std::size_t count, const std::function<void(std::size_t)>& item,
           const std::function<void()>& poll, const std::atomic<bool>& stop);

  // From an item: has the calling thread poll now (results are ready for it).
  void Wake();

 private:
  unsigned threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  unsigned running_ = 0;  // under `mutex_`
  bool woken_ = false;    // under `mutex_`
};

}  // namespace kestrel

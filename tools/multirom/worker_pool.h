#pragma once
// The analyser's workers: the items of one step of a search handed out one at a time
// to threads that live for that step, while the calling thread waits and polls.

#include <atomic>
#include <cstddef>
#include <functional>

namespace kestrel {

class WorkerPool {
 public:
  // `threads` 0: one per core the process may use (UsableCores).
  explicit WorkerPool(int threads);
  unsigned threads() const { return threads_; }

  // Runs item(0 .. count-1) on min(threads, count) threads and returns once all have
  // ended. Meanwhile the calling thread runs `poll` every 40 ms or sooner. Once `stop`
  // is true no further item is started.
  void Run(std::size_t count, const std::function<void(std::size_t)>& item,
           const std::function<void()>& poll, const std::atomic<bool>& stop) const;

 private:
  unsigned threads_;
};

}  // namespace kestrel

#pragma once
// Workers for long work: the items of each step handed out one at a time to threads
// that the pool keeps from its first step to its end, while the calling thread waits
// and polls (for progress, a cancel, or results to pass on in order).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrel {

class WorkerPool {
 public:
  // At least one thread; the caller says how many (platform/os.h UsableCores for one
  // per core the process may use). They are started as the steps first need them.
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  unsigned threads() const { return threads_; }

  // Runs item(0 .. count-1) on min(threads, count) threads and returns once all have
  // ended. Meanwhile the calling thread runs `poll` every 40 ms, or sooner after a Wake,
  // and once more after the last item. Once `stop` is true no further item is started.
  // One Run at a time, never from an item.
  void Run(std::size_t count, const std::function<void(std::size_t)>& item,
           const std::function<void()>& poll, const std::atomic<bool>& stop);

  // From an item: has the calling thread poll now (results are ready for it).
  void Wake();

 private:
  friend class KeptWorkers;
  void Work();

  unsigned threads_;  // a step's most; more may have been started for earlier users
  std::vector<std::thread> pool_;
  std::mutex mutex_;
  std::condition_variable work_;  // for the threads: a step began, or the end
  std::condition_variable wake_;  // for the caller
  // The step in hand, under `mutex_` but `next_`.
  std::uint64_t step_ = 0;
  const std::function<void(std::size_t)>* item_ = nullptr;
  const std::atomic<bool>* stop_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  unsigned wanted_ = 0;   // threads the step takes
  unsigned joined_ = 0;   // of them, those that began
  unsigned running_ = 0;  // of them, those not ended
  bool woken_ = false;
  bool quit_ = false;
};

// The process's own pool, kept from one use to the next so that its threads are started
// once, not at every search: taken for the life of this object, `threads` wide. A use
// while another holds it (an abandoned search still ending, two at once) gets a pool of
// its own instead.
class KeptWorkers {
 public:
  explicit KeptWorkers(unsigned threads);
  ~KeptWorkers();
  KeptWorkers(const KeptWorkers&) = delete;
  KeptWorkers& operator=(const KeptWorkers&) = delete;
  WorkerPool& pool() { return *pool_; }

 private:
  std::unique_ptr<WorkerPool> own_;
  WorkerPool* pool_ = nullptr;
};

}  // namespace kestrel

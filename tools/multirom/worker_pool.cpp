/*
 * Threads draw indexes from a shared atomic counter, so one with quick items simply takes more of
 * them, while the caller alternates between waiting and polling until the last worker signs off.
 */
#include "tools/multirom/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os.h"

namespace kestrel {

WorkerPool::WorkerPool(int threads)
    : threads_(threads > 0 ? static_cast<unsigned>(threads) : UsableCores()) {}

void WorkerPool::Run(std::size_t count, const std::function<void(std::size_t)>& item,
                     const std::function<void()>& poll, const std::atomic<bool>& stop) const {
  if (count == 0 || stop) return;
  std::atomic<std::size_t> next{0};
  // With 8 threads and 3 items, 3 threads start.
  const unsigned n = static_cast<unsigned>(std::min<std::size_t>(threads_, count));
  std::mutex mutex;
  std::condition_variable ended;
  unsigned running = n;  // under `mutex`
  const auto work = [&] {
    while (!stop) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count) break;
      item(i);
    }
    const std::lock_guard lock(mutex);
    if (--running == 0) ended.notify_all();
  };
  std::vector<std::thread> pool;
  pool.reserve(n);
  for (unsigned i = 0; i < n; ++i) pool.emplace_back(work);
  {
    std::unique_lock lock(mutex);
    while (running > 0) {
      ended.wait_for(lock, std::chrono::milliseconds(40));
      // Unlocked so that a slow poll doesn't hold up workers that are ending; a notify missed
      // meanwhile is caught by testing running again.
      lock.unlock();
      poll();
      lock.lock();
    }
  }
  // The workers use this call's locals by reference, so they must be gone before it returns.
  for (std::thread& thread : pool) thread.join();
}

}  // namespace kestrel

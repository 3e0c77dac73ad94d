#include "core/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace kestrel {

WorkerPool::WorkerPool(unsigned threads) : threads_(std::max(1u, threads)) {}

void WorkerPool::Wake() {
  {
    const std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void WorkerPool::Run(std::size_t count, const std::function<void(std::size_t)>& item,
                     const std::function<void()>& poll, const std::atomic<bool>& stop) {
  if (count == 0 || stop) return;
  std::atomic<std::size_t> next{0};
  const unsigned n = static_cast<unsigned>(std::min<std::size_t>(threads_, count));
  {
    const std::lock_guard lock(mutex_);
    running_ = n;
    woken_ = false;
  }
  const auto work = [&] {
    while (!stop) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count) break;
      item(i);
    }
    {
      const std::lock_guard lock(mutex_);
      --running_;
    }
    wake_.notify_all();
  };
  std::vector<std::thread> pool;
  pool.reserve(n);
  for (unsigned i = 0; i < n; ++i) pool.emplace_back(work);
  {
    std::unique_lock lock(mutex_);
    while (running_ > 0) {
      wake_.wait_for(lock, std::chrono::milliseconds(40), [this] { return woken_ || running_ == 0; });
      woken_ = false;
      lock.unlock();
      poll();
      lock.lock();
    }
  }
  for (std::thread& thread : pool) thread.join();
}

}  // namespace kestrel

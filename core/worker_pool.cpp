#include "core/worker_pool.h"

#include <algorithm>
#include <chrono>

namespace kestrel {

WorkerPool::WorkerPool(unsigned threads) : threads_(std::max(1u, threads)) {}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : pool_) thread.join();
}

void WorkerPool::Wake() {
  {
    const std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void WorkerPool::Work() {
  std::uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return quit_ || (step_ != seen && joined_ < wanted_); });
    if (quit_) return;
    seen = step_;
    ++joined_;
    const std::function<void(std::size_t)>& item = *item_;
    const std::atomic<bool>& stop = *stop_;
    const std::size_t count = count_;
    lock.unlock();
    while (!stop) {
      const std::size_t i = next_.fetch_add(1);
      if (i >= count) break;
      item(i);
    }
    lock.lock();
    if (--running_ == 0) wake_.notify_all();
  }
}

void WorkerPool::Run(std::size_t count, const std::function<void(std::size_t)>& item,
                     const std::function<void()>& poll, const std::atomic<bool>& stop) {
  if (count == 0 || stop) return;
  const unsigned n = static_cast<unsigned>(std::min<std::size_t>(threads_, count));
  {
    const std::lock_guard lock(mutex_);
    item_ = &item;
    stop_ = &stop;
    count_ = count;
    next_ = 0;
    wanted_ = n;
    joined_ = 0;
    running_ = n;
    woken_ = false;
    ++step_;
  }
  while (pool_.size() < n) pool_.emplace_back([this] { Work(); });
  work_.notify_all();
  // The last poll comes after the last item also when the items end before the first
  // wait: the ending is read before each poll, not after it.
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, std::chrono::milliseconds(40), [this] { return woken_ || running_ == 0; });
    woken_ = false;
    const bool ended = running_ == 0;
    lock.unlock();
    poll();
    lock.lock();
    if (ended) return;
  }
}

namespace {

std::atomic<bool> g_kept_taken{false};

WorkerPool& KeptPool() {
  // Never destroyed: its threads wait for work until the process ends, and a user still
  // ending at exit finds it whole.
  static WorkerPool* const pool = new WorkerPool(1);
  return *pool;
}

}  // namespace

KeptWorkers::KeptWorkers(unsigned threads) {
  if (g_kept_taken.exchange(true)) {
    own_ = std::make_unique<WorkerPool>(threads);
    pool_ = own_.get();
    return;
  }
  pool_ = &KeptPool();
  pool_->threads_ = std::max(1u, threads);
}

KeptWorkers::~KeptWorkers() {
  if (!own_) g_kept_taken = false;
}

}  // namespace kestrel

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/worker_pool.h"

namespace kestrel {
namespace {

TEST(WorkerPool, RunsEveryItemOnceOnAtMostItsThreadsThenPollsOnceMore) {
  const struct {
    unsigned threads;
    std::size_t count;
  } cases[] = {{1, 0}, {1, 5}, {4, 1}, {4, 3}, {4, 1000}, {0, 7}};
  for (const auto& c : cases) {
    WorkerPool pool(c.threads);
    EXPECT_EQ(pool.threads(), std::max(1u, c.threads));
    std::vector<std::atomic<int>> runs(c.count);
    std::mutex mutex;
    std::set<std::thread::id> ids;
    std::atomic<std::size_t> ended{0};
    std::size_t seen_at_last_poll = 0;
    const std::atomic<bool> stop{false};
    pool.Run(
        c.count,
        [&](std::size_t i) {
          ++runs[i];
          {
            const std::lock_guard lock(mutex);
            ids.insert(std::this_thread::get_id());
          }
          ++ended;
        },
        [&] { seen_at_last_poll = ended; }, stop);
    for (std::size_t i = 0; i < c.count; ++i)
      EXPECT_EQ(runs[i], 1) << c.threads << " " << c.count << " " << i;
    EXPECT_LE(ids.size(), std::min<std::size_t>(pool.threads(), c.count))
        << c.threads << " " << c.count;
    EXPECT_FALSE(ids.count(std::this_thread::get_id()));  // the caller only polls
    EXPECT_EQ(seen_at_last_poll, c.count) << c.threads << " " << c.count;
  }
}

// Items that end before the caller first waits still get their last poll: it is where
// callers pass on what the items left. Tried often, since it is a matter of timing.
TEST(WorkerPool, TheLastPollComesAlsoWhenTheItemsEndAtOnce) {
  WorkerPool pool(2);
  const std::atomic<bool> stop{false};
  for (int run = 0; run < 3000; ++run) {
    std::atomic<int> done{0};
    int seen = -1;
    pool.Run(1, [&](std::size_t) { ++done; }, [&] { seen = done; }, stop);
    ASSERT_EQ(seen, 1) << "run " << run;
  }
}

// The threads are started once and serve every step after; a step of fewer items
// than threads takes only some of them.
TEST(WorkerPool, KeepsItsThreadsFromStepToStep) {
  WorkerPool pool(3);
  const std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<std::set<std::thread::id>> ids(4);
  const std::size_t counts[] = {2, 50, 50, 1};
  for (std::size_t step = 0; step < 4; ++step) {
    pool.Run(
        counts[step],
        [&](std::size_t) {
          const std::lock_guard lock(mutex);
          ids[step].insert(std::this_thread::get_id());
        },
        [] {}, stop);
  }
  std::set<std::thread::id> all;
  for (const auto& step : ids) all.insert(step.begin(), step.end());
  EXPECT_LE(all.size(), 3u);
  EXPECT_LE(ids[0].size(), 2u);
  EXPECT_EQ(ids[3].size(), 1u);
}

TEST(WorkerPool, StartsNoItemOnceStopped) {
  for (const unsigned threads : {1u, 4u}) {
    WorkerPool pool(threads);
    for (int round = 0; round < 2; ++round) {  // a pool runs again after a stop
      std::atomic<bool> stop{false};
      std::atomic<std::size_t> ran{0};
      std::atomic<std::size_t> late{0};  // items begun with the stop already set
      pool.Run(
          100,
          [&](std::size_t i) {
            if (stop) ++late;
            ++ran;
            if (i == 10) stop = true;
          },
          [] {}, stop);
      // Items 0-10 ran. Other threads run on until they see the stop (as many items as
      // the scheduler lets them while item 10 runs); after it, each may begin at most
      // the one it had already taken.
      EXPECT_GE(ran, 11u) << threads;
      EXPECT_LE(late, threads - 1u) << threads;
    }
    std::atomic<bool> stopped{true};
    bool ran = false;
    pool.Run(
        5, [&](std::size_t) { ran = true; }, [] {}, stopped);
    EXPECT_FALSE(ran);
  }
}

// The process's kept pool serves one use after another on the same threads, as wide as
// each use asks; a use while another holds it runs on a pool of its own.
TEST(KeptWorkers, ServesEachUseOnTheSameThreadsAndASecondUserAtOnceGetsItsOwn) {
  const std::atomic<bool> stop{false};
  std::mutex mutex;
  const auto run_on = [&](WorkerPool& pool, std::size_t count) {
    std::set<std::thread::id> ids;
    pool.Run(
        count,
        [&](std::size_t) {
          const std::lock_guard lock(mutex);
          ids.insert(std::this_thread::get_id());
        },
        [] {}, stop);
    return ids;
  };
  WorkerPool* kept = nullptr;
  std::set<std::thread::id> first;
  {
    KeptWorkers workers(4);
    kept = &workers.pool();
    EXPECT_EQ(kept->threads(), 4u);
    // Four items that each wait for the others: every thread of the pool takes one.
    std::atomic<int> arrived{0};
    workers.pool().Run(
        4,
        [&](std::size_t) {
          ++arrived;
          while (arrived.load() < 4) std::this_thread::yield();
          const std::lock_guard lock(mutex);
          first.insert(std::this_thread::get_id());
        },
        [] {}, stop);
    ASSERT_EQ(first.size(), 4u);
  }
  for (const unsigned width : {4u, 2u, 1u}) {
    KeptWorkers workers(width);
    ASSERT_EQ(&workers.pool(), kept);
    EXPECT_EQ(workers.pool().threads(), width);
    const std::set<std::thread::id> ids = run_on(workers.pool(), 200);
    EXPECT_LE(ids.size(), width);
    for (const std::thread::id id : ids) EXPECT_EQ(first.count(id), 1u) << width;

    KeptWorkers other(3);
    EXPECT_NE(&other.pool(), kept);
    EXPECT_EQ(other.pool().threads(), 3u);
    const std::set<std::thread::id> own = run_on(other.pool(), 200);
    EXPECT_FALSE(own.empty());
    for (const std::thread::id id : own) EXPECT_EQ(first.count(id), 0u) << width;
  }
}

}  // namespace
}  // namespace kestrel

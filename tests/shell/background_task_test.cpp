// The background-task helper: work off the GUI thread, its progress and completion on it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include "shell/background_task.h"
#include "tests/support/fixtures.h"

namespace kestrel {
namespace {

bool OnGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Work that runs until it is asked to stop, polling as a long work does (the sleep is
// its pace between polls, not a wait of the test's).
void UntilCancelled(Progress& progress) {
  while (!progress.Cancelled()) QThread::msleep(1);
}

// What reached the GUI thread.
struct Seen {
  std::vector<TaskState> states;
  int completions = 0;
  std::exception_ptr failure;
  bool off_gui_thread = false;

  BackgroundTask::Done Done() {
    return [this](std::exception_ptr f) {
      ++completions;
      failure = f;
      off_gui_thread = off_gui_thread || !OnGuiThread();
    };
  }
  BackgroundTask::Progressed Progressed() {
    return [this](const TaskState& state) {
      states.push_back(state);
      off_gui_thread = off_gui_thread || !OnGuiThread();
    };
  }
};

bool WaitUntil(const std::function<bool()>& condition) {
  return QTest::qWaitFor(condition, 10000);
}

TEST(BackgroundTask, WorkRunsOffTheGuiThreadAndReportsOnIt) {
  Seen seen;
  std::atomic<bool> worker_off_gui{false};
  BackgroundTask task;
  task.Start(
      [&](Progress& p) {
        worker_off_gui = !OnGuiThread();
        p.Start(3);
        p.Update(1, "one");
        p.Update(3, "three");
      },
      seen.Done(), seen.Progressed());
  EXPECT_TRUE(task.running());
  ASSERT_TRUE(WaitUntil([&] { return seen.completions == 1; }));
  EXPECT_FALSE(task.running());
  EXPECT_TRUE(worker_off_gui);
  EXPECT_FALSE(seen.off_gui_thread);
  EXPECT_FALSE(seen.failure);
  // Coalesced: however many arrived, the last shown is the last reported.
  ASSERT_FALSE(seen.states.empty());
  EXPECT_EQ(seen.states.back().total, 3);
  EXPECT_EQ(seen.states.back().done, 3);
  EXPECT_EQ(seen.states.back().text, "three");
  ASSERT_TRUE(WaitUntil([&] { return task.idle(); }));  // all the worker sent has come
  EXPECT_EQ(seen.completions, 1);
}

TEST(BackgroundTask, AFailureReachesTheCompletionStep) {
  Seen seen;
  BackgroundTask task;
  task.Start([](Progress&) { throw std::runtime_error("disk on fire"); }, seen.Done());
  ASSERT_TRUE(WaitUntil([&] { return seen.completions == 1; }));
  ASSERT_TRUE(seen.failure);
  try {
    std::rethrow_exception(seen.failure);
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk on fire");
  }
}

TEST(BackgroundTask, CancelStopsTheWorkWhoseCompletionStillComes) {
  Seen seen;
  BackgroundTask task;
  std::atomic<int> polls{0};
  task.SetPollSeam([&](const TaskState&) { ++polls; });
  task.Start(UntilCancelled, seen.Done());
  ASSERT_TRUE(WaitUntil([&] { return polls >= 5; }));  // events handled meanwhile
  EXPECT_EQ(seen.completions, 0);
  task.Cancel();
  ASSERT_TRUE(WaitUntil([&] { return seen.completions == 1; }));
  EXPECT_FALSE(seen.failure);
}

// Wait ends the work there and then: the last progress, then the completion step, once.
TEST(BackgroundTask, WaitCompletesAtOnceAndOnlyOnce) {
  Seen seen;
  BackgroundTask task;
  task.Start(
      [](Progress& p) {
        p.Start(7);
        UntilCancelled(p);
        p.Update(5, "stopped");
      },
      seen.Done(), seen.Progressed());
  task.Cancel();
  task.Wait();
  EXPECT_FALSE(task.running());
  EXPECT_EQ(seen.completions, 1);
  ASSERT_FALSE(seen.states.empty());
  EXPECT_EQ(seen.states.back().done, 5);
  EXPECT_EQ(seen.states.back().text, "stopped");
  const std::size_t shown = seen.states.size();
  ASSERT_TRUE(WaitUntil([&] { return task.idle(); }));  // its queued calls came
  EXPECT_EQ(seen.completions, 1);
  EXPECT_EQ(seen.states.size(), shown);
  task.Wait();  // nothing running: nothing happens
  EXPECT_EQ(seen.completions, 1);
}

// A new start abandons the old work: it is cancelled and never calls back; the
// helper's end waits for a work still running.
TEST(BackgroundTask, AbandonedWorkNeverCallsBack) {
  Seen first, second, third;
  std::atomic<bool> first_stopped{false};
  {
    BackgroundTask task;
    task.Start(
        [&](Progress& p) {
          UntilCancelled(p);
          p.Update(1, "late");
          first_stopped = true;
        },
        first.Done(), first.Progressed());
    task.Start([](Progress& p) { p.Update(2, "second"); }, second.Done(), second.Progressed());
    ASSERT_TRUE(WaitUntil([&] { return second.completions == 1 && first_stopped; }));
    ASSERT_TRUE(WaitUntil([&] { return task.idle(); }));  // the first work's calls came
    EXPECT_EQ(second.states.back().text, "second");

    task.Start(UntilCancelled, third.Done());
    task.Abandon();
    EXPECT_FALSE(task.running());
    task.Start(UntilCancelled, third.Done());
  }  // the destructor abandons and joins
  QCoreApplication::sendPostedEvents();  // whatever the joined workers left queued
  EXPECT_EQ(first.completions, 0);
  EXPECT_TRUE(first.states.empty());
  EXPECT_EQ(third.completions, 0);
}

// The seam tests hold a work with: called at each poll with what the work last reported,
// before the answer is read, so a cancel sent while the work is held stops it there.
TEST(BackgroundTask, APollSeamHoldsTheWorkWhereItPolls) {
  Seen seen;
  BackgroundTask task;
  const auto gate = std::make_shared<test::Gate>();
  std::atomic<int> reported{-1};
  task.SetPollSeam([&reported, gate](const TaskState& state) {
    reported = state.done;
    gate->Hold();
  });
  std::atomic<bool> stopped{false};
  task.Start(
      [&](Progress& p) {
        p.Update(4, "four");
        stopped = p.Cancelled();
      },
      seen.Done());
  ASSERT_TRUE(WaitUntil([&] { return gate->held(); }));
  EXPECT_EQ(reported, 4);
  EXPECT_TRUE(task.running());
  task.Cancel();
  gate->Open();
  ASSERT_TRUE(WaitUntil([&] { return seen.completions == 1; }));
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace kestrel

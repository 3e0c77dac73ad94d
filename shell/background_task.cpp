#include "shell/background_task.h"

#include <QObject>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace kestrel {

// One start of the work: the worker's Progress, and what the GUI thread keeps of it.
struct BackgroundTask::Run : Progress {
  // Set before the worker starts; the worker reads `work` and `poll_seam` only.
  Work work;
  Done done;
  Progressed progressed;
  std::function<void()> post_progress;  // queues ShowProgress on the GUI thread
  PollSeam poll_seam;

  std::thread thread;  // GUI thread only
  bool over = false;   // GUI thread only: completed or abandoned
  std::atomic<bool> cancel{false};
  std::exception_ptr failure;  // the worker's, read once it is joined

  std::mutex mutex;
  TaskState state;
  bool posted = false;  // a ShowProgress is queued and has not read the state yet

  void Start(int total) override {
    const std::lock_guard lock(mutex);
    state.total = total;
    Post();
  }
  void Update(int done_count, std::string_view text) override {
    const std::lock_guard lock(mutex);
    state.done = done_count;
    state.text.assign(text);
    Post();
  }
  bool Cancelled() override {
    if (poll_seam) {
      TaskState reported;
      {
        const std::lock_guard lock(mutex);
        reported = state;
      }
      poll_seam(reported);
    }
    return cancel.load(std::memory_order_relaxed);
  }

  // One queued call at a time: it shows the latest state whenever the GUI gets to it.
  void Post() {
    if (posted) return;
    posted = true;
    post_progress();
  }
  // The state not yet shown, if any; the queued call then finds nothing new.
  bool TakeState(TaskState& out) {
    const std::lock_guard lock(mutex);
    if (!posted) return false;
    posted = false;
    out = state;
    return true;
  }
};

BackgroundTask::BackgroundTask() : receiver_(std::make_unique<QObject>()) {}

BackgroundTask::~BackgroundTask() {
  Abandon();
  // The workers post to receiver_; none may be left running when it goes.
  for (const auto& run : runs_)
    if (run->thread.joinable()) run->thread.join();
}

void BackgroundTask::Start(Work work, Done done, Progressed progressed) {
  Abandon();
  auto run = std::make_shared<Run>();
  run->work = std::move(work);
  run->done = std::move(done);
  run->progressed = std::move(progressed);
  run->poll_seam = poll_seam_;
  QObject* receiver = receiver_.get();
  run->post_progress = [this, receiver, weak = std::weak_ptr<Run>(run)] {
    QMetaObject::invokeMethod(
        receiver,
        [this, weak] {
          if (const auto r = weak.lock()) ShowProgress(r);
        },
        Qt::QueuedConnection);
  };
  runs_.push_back(run);
  current_ = run;
  run->thread = std::thread([this, receiver, run] {
    try {
      run->work(*run);
    } catch (...) {
      run->failure = std::current_exception();
    }
    run->work = nullptr;  // what it holds goes now, not with the last reference
    QMetaObject::invokeMethod(receiver, [this, run] { Ended(run); }, Qt::QueuedConnection);
  });
}

void BackgroundTask::Cancel() {
  if (current_) current_->cancel = true;
}

void BackgroundTask::Abandon() {
  if (!current_) return;
  current_->cancel = true;
  current_->over = true;
  // Only the GUI thread calls these; dropping them lets go of what they hold.
  current_->done = nullptr;
  current_->progressed = nullptr;
  current_.reset();
}

void BackgroundTask::Wait() {
  if (!current_) return;
  const std::shared_ptr<Run> run = current_;
  if (run->thread.joinable()) run->thread.join();
  Complete(run);
}

void BackgroundTask::Ended(const std::shared_ptr<Run>& run) {
  if (run->thread.joinable()) run->thread.join();
  runs_.erase(std::remove(runs_.begin(), runs_.end(), run), runs_.end());
  if (run == current_) Complete(run);
}

void BackgroundTask::ShowProgress(const std::shared_ptr<Run>& run) {
  TaskState state;
  if (run->over || !run->TakeState(state)) return;
  if (run->progressed) run->progressed(state);
}

void BackgroundTask::Complete(const std::shared_ptr<Run>& run) {
  // The last progress first, as the queued call would have shown it.
  ShowProgress(run);
  run->over = true;
  current_.reset();
  const Done done = std::move(run->done);
  run->done = nullptr;
  run->progressed = nullptr;
  if (done) done(run->failure);
}

}  // namespace kestrel

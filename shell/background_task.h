#pragma once
// The one way the window runs work off the GUI thread. The work runs on a thread of its
// own with a Progress (core/progress.h) to report to and poll; what it reports reaches
// the GUI thread coalesced (the latest state, whenever the event loop gets to it); once
// it has ended, its completion step runs on the GUI thread. A panel owns one helper per
// kind of work (a sort, a checksum) and keeps what the work produces in something the
// work and the completion step share.
//
//   task_.Start([request, out](Progress& p) { SortRoms(request, out->result, &p); },
//               [this, out](std::exception_ptr failure) { ... on the GUI thread ... },
//               [this](const TaskState& s) { label_->setText(Q(s.text)); });
//
// Everything but the work itself is called, and calls back, on the GUI thread.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/progress.h"

class QObject;

namespace kestrel {

// What the work last reported: Start's total (-1 before it) and Update's count and text.
struct TaskState {
  int total = -1;
  int done = 0;
  std::string text;
};

class BackgroundTask {
 public:
  // Runs on the worker thread; what it throws is handed to the completion step.
  using Work = std::function<void(Progress& progress)>;
  // On the GUI thread once the work has ended: null when it returned, else what it
  // threw (rethrow it under PanelHost::Guarded to show it). It should not throw itself.
  using Done = std::function<void(std::exception_ptr failure)>;
  using Progressed = std::function<void(const TaskState& state)>;

  BackgroundTask();
  // Abandons the running work and waits for every worker to end: give the work a way to
  // stop soon (it polls Cancelled).
  ~BackgroundTask();
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  // Starts `work`; a work still running is abandoned first (see Abandon), not waited for.
  void Start(Work work, Done done, Progressed progressed = {});
  // Started and its completion step not yet run (nor abandoned).
  bool running() const { return current_ != nullptr; }
  // Asks the running work to stop: its Cancelled() is true from now on. Its completion
  // step still comes, with whatever the work kept.
  void Cancel();
  // Cancels the running work and forgets it: neither its progress nor its completion
  // step come. Its thread ends on its own and is joined later.
  void Abandon();
  // Blocks until the running work has ended, then runs its completion step at once
  // (with its last progress first). Nothing when no work runs.
  void Wait();
  // No thread of this helper's is left, abandoned works' included: each work has ended
  // and everything it sent has reached the GUI thread. Tests wait on this.
  bool idle() const { return runs_.empty(); }

  // A seam for tests, called on the worker each time the work polls Cancelled, before
  // the answer is read, with what the work last reported: a test holds the work there
  // (until it has cancelled it, say). Works started from now on call it.
  using PollSeam = std::function<void(const TaskState& reported)>;
  void SetPollSeam(PollSeam seam) { poll_seam_ = std::move(seam); }

 private:
  struct Run;
  void Ended(const std::shared_ptr<Run>& run);
  void ShowProgress(const std::shared_ptr<Run>& run);
  void Complete(const std::shared_ptr<Run>& run);

  // Queued calls go through this object, so they die with the helper.
  std::unique_ptr<QObject> receiver_;
  std::shared_ptr<Run> current_;
  std::vector<std::shared_ptr<Run>> runs_;  // every run whose thread is not joined yet
  PollSeam poll_seam_;
};

}  // namespace kestrel

#pragma once
// What long core work (the analyser, the sort, the CSV export, the ROM checksums, the
// database lookups and the folder check, the listing) tells its caller while it runs,
// and how the caller stops it. The core never calls into Qt. The window hands what it
// runs off the GUI thread the background-task helper's Progress
// (shell/background_task.h); the listing runs on the GUI thread with one that moves the
// loading bar (shell/list_thread.cpp), and never polls Cancelled. kestrel-cli gives the
// analyser a line on stderr when that is a terminal. Work handed none (nullptr) reports
// nothing and runs to its end; tests hand a stub.
//
// Calls come one at a time, from the thread that runs the work, whichever that is, or
// in its stead from one of the work's own workers; an implementation that shows the
// state elsewhere forwards it (the helper does).

#include <string_view>

namespace kestrel {

class Progress {
 public:
  virtual ~Progress() = default;

  // The amount of work, once it is known (files, games, entries), before the first
  // Update. The work says what it counts.
  virtual void Start(int total) { (void)total; }
  // `done` of the total finished. `text` is what the work has to say beside the count
  // (an estimate of the time left, a busy text), empty when it has nothing.
  virtual void Update(int done, std::string_view text) {
    (void)done;
    (void)text;
  }
  // Polled by the work, from its own thread, at points where it can stop cleanly; true
  // stops it there. Each work says how often it polls and what it keeps when it stops.
  virtual bool Cancelled() { return false; }
};

// The work's own check, for work handed no progress (nullptr), which never stops.
inline bool IsCancelled(Progress* progress) { return progress && progress->Cancelled(); }

}  // namespace kestrel

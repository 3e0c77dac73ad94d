#include "platform/dump_view.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "core/io_error.h"

namespace kestrel {
namespace {

// The views that are mapped now, where the SIGBUS handler can find them without a
// lock: a slot is taken by writing its end, then its begin, and freed begin first.
struct Watched {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cut{false};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);  // read in a signal handler
constexpr std::size_t kSlots = 64;
std::array<Watched, kSlots> g_watched;
std::mutex g_slots_mutex;  // taking and freeing slots, never in the handler
struct sigaction g_previous {};
std::uintptr_t g_page = 4096;

// A read past the end of a cut file: the rest of its view becomes zero pages, so the
// read and every later one go on, and the view is marked cut. Any other SIGBUS goes
// where it went before.
void OnSigbus(int sig, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (info->si_code == BUS_ADRERR) {
    for (Watched& w : g_watched) {
      const std::uintptr_t begin = w.begin.load(std::memory_order_acquire);
      const std::uintptr_t end = w.end.load(std::memory_order_acquire);
      if (begin == 0 || at < begin || at >= end) continue;
      const std::uintptr_t page = at & ~(g_page - 1);
      // The system call itself, not a wrapper that may do more; errno is the
      // interrupted code's.
      const int saved_errno = errno;
      const long zeros = syscall(SYS_mmap, page, end - page, PROT_READ,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      errno = saved_errno;
      if (zeros == -1) break;
      w.cut.store(true, std::memory_order_release);
      return;
    }
  }
  if ((g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_sigaction) {
    g_previous.sa_sigaction(sig, info, context);
    return;
  }
  if (!(g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_handler != SIG_DFL &&
      g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(sig);
    return;
  }
  // Sent by someone (not a fault) while it was ignored: still ignored.
  if (!(g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_handler == SIG_IGN && info->si_code <= 0)
    return;
  // Otherwise the process ends as it would have without us: the signal, blocked while
  // this handler runs, arrives with its default action as the handler returns.
  signal(SIGBUS, SIG_DFL);
  raise(SIGBUS);
}

void InstallHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = &OnSigbus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &g_previous);
  });
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

DumpView::DumpView(const std::filesystem::path& path) : file_(path) {
  const int fd = file_.fd();
  if (fstat(fd, &opened_) != 0) ThrowErrno(path, errno);
  size_ = static_cast<std::uint64_t>(opened_.st_size);
  if (size_ == 0) return;
  InstallHandler();
  {
    const std::lock_guard lock(g_slots_mutex);
    for (std::size_t i = 0; i < kSlots && slot_ < 0; ++i)
      if (g_watched[i].begin.load() == 0 && g_watched[i].end.load() == 0)
        slot_ = static_cast<int>(i);
    if (slot_ < 0) throw IoError(path, "too many files mapped at once");
    g_watched[static_cast<std::size_t>(slot_)].end.store(1);  // taken
  }
  void* at = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) {
    const int err = errno;
    const std::lock_guard lock(g_slots_mutex);
    g_watched[static_cast<std::size_t>(slot_)].end.store(0);
    ThrowErrno(path, err);
  }
  data_ = static_cast<const std::uint8_t*>(at);
  mapped_ = (size_ + g_page - 1) & ~static_cast<std::uint64_t>(g_page - 1);
  Watched& w = g_watched[static_cast<std::size_t>(slot_)];
  w.cut.store(false);
  w.end.store(reinterpret_cast<std::uintptr_t>(at) + mapped_, std::memory_order_release);
  w.begin.store(reinterpret_cast<std::uintptr_t>(at), std::memory_order_release);
}

DumpView::~DumpView() {
  if (!data_) return;
  Watched& w = g_watched[static_cast<std::size_t>(slot_)];
  w.begin.store(0, std::memory_order_release);
  munmap(const_cast<std::uint8_t*>(data_), mapped_);
  const std::lock_guard lock(g_slots_mutex);
  w.end.store(0, std::memory_order_release);
}

bool DumpView::Cut() const noexcept {
  return slot_ >= 0 &&
         g_watched[static_cast<std::size_t>(slot_)].cut.load(std::memory_order_acquire);
}

bool DumpView::Changed() const {
  if (Cut()) return true;
  struct stat now {};
  if (fstat(file_.fd(), &now) != 0) return true;
  if (now.st_size != opened_.st_size || !SameTime(now.st_mtim, opened_.st_mtim) ||
      !SameTime(now.st_ctim, opened_.st_ctim))
    return true;
  struct stat named {};
  if (stat(path().c_str(), &named) != 0) return true;
  return named.st_dev != opened_.st_dev || named.st_ino != opened_.st_ino;
}

}  // namespace kestrel

#include "trace/trace_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "log/log.h"
#include "process/process_args.h"

namespace quillmore::trace {

namespace {

constexpr std::string_view kTarget = "quillmore_desktop_lib::trace";
constexpr std::string_view kSwitch = "--notify-trace=";

struct Cell {
  std::atomic<TraceSink*> sink{nullptr};
  std::atomic<bool> ready{false};
  std::mutex init;
  std::unique_ptr<TraceSink> owned;
  // Sinks of earlier resets: a caller may still hold one.
  std::vector<std::unique_ptr<TraceSink>> retired;
};

Cell& cell() {
  static Cell* c = new Cell;  // never destroyed: threads may trace while the process exits
  return *c;
}

// Fills the cell: called once, inside the cell's initialisation.
std::unique_ptr<TraceSink> open_trace_file() {
  auto path = trace_path_from_args(process::process_args());
  if (!path) return nullptr;
  // 0666 before the umask: the file is meant to be read by whoever runs the test afterwards.
  // Non-blocking: a FIFO without a reader would otherwise hold the main thread in open() (the open
  // fails with ENXIO instead, logged like any other target that cannot be opened), and a reader
  // that stops reading costs lines instead of freezing every thread that traces.
  int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    const int err = errno;
    log::warn(kTarget, "notification trace: cannot open {}: {}", *path, std::strerror(err));
    return nullptr;
  }
  struct stat st {};
  const bool pipe_like = ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
  log::info(kTarget, "notification trace → {}", *path);
  return std::make_unique<TraceSink>(fd, pipe_like);
}

}  // namespace

TraceSink::~TraceSink() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// A reader that closes its end of a FIFO makes the next write raise SIGPIPE, whose default action
// ends the process. The signal is held back on this thread for the write and a pending one is
// taken away again, so a vanished reader only costs the line.
class SigpipeHeld {
 public:
  explicit SigpipeHeld(bool active) : active_(active) {
    if (!active_) return;
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_);
  }
  ~SigpipeHeld() {
    if (!active_) return;
    if (!was_pending_) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      const timespec none{0, 0};
      while (sigtimedwait(&pipe_only, nullptr, &none) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  bool active_;
  bool was_pending_ = false;
  sigset_t old_{};
};

}  // namespace

void TraceSink::write_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  SigpipeHeld held(pipe_like_);
  while (!line.empty()) {
    ssize_t n = ::write(fd_, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::optional<std::string> trace_path_from_args(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg.starts_with(kSwitch)) return arg.substr(kSwitch.size());
  }
  return std::nullopt;
}

TraceSink* trace_file() {
  Cell& c = cell();
  if (c.ready.load(std::memory_order_acquire)) return c.sink.load(std::memory_order_relaxed);
  std::lock_guard lock(c.init);
  if (!c.ready.load(std::memory_order_relaxed)) {
    c.owned = open_trace_file();
    c.sink.store(c.owned.get(), std::memory_order_relaxed);
    c.ready.store(true, std::memory_order_release);
  }
  return c.sink.load(std::memory_order_relaxed);
}

void reset_trace_file_for_tests() {
  Cell& c = cell();
  std::lock_guard lock(c.init);
  if (c.owned) c.retired.push_back(std::move(c.owned));
  c.sink.store(nullptr, std::memory_order_relaxed);
  c.ready.store(false, std::memory_order_release);
}

}  // namespace quillmore::trace

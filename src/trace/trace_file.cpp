#include "trace/trace_file.h"

#include <fcntl.h>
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
  int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    log::warn(kTarget, "notification trace: cannot open {}: {}", *path, std::strerror(err));
    return nullptr;
  }
  log::info(kTarget, "notification trace → {}", *path);
  return std::make_unique<TraceSink>(fd);
}

}  // namespace

TraceSink::~TraceSink() {
  if (fd_ >= 0) ::close(fd_);
}

void TraceSink::write_line(std::string_view line) {
  std::lock_guard lock(mutex_);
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

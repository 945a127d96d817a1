#pragma once
// The process-wide trace sink, trace_file(). Tracing is decided once per process, at the first
// question: on when the arguments carried "--notify-trace=<file>" and the file opened, off for
// good otherwise.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmore::trace {

// The open trace file. Each line is written whole under its mutex, so lines from different
// threads never interleave.
class TraceSink {
 public:
  // `pipe_like`: a FIFO or socket, whose reader can go away.
  explicit TraceSink(int fd, bool pipe_like = false) : fd_(fd), pipe_like_(pipe_like) {}
  ~TraceSink();
  TraceSink(const TraceSink&) = delete;
  TraceSink& operator=(const TraceSink&) = delete;

  // A failed write loses the line silently; tracing stays on. Never blocks: a reader that does not
  // keep up loses lines.
  void write_line(std::string_view line);

 private:
  std::mutex mutex_;
  int fd_;
  bool pipe_like_;
};

// The path of the first argument that starts with "--notify-trace=", taken unchanged (it may be
// empty); later ones are ignored. None: tracing is off.
std::optional<std::string> trace_path_from_args(const std::vector<std::string>& args);

// The cell, filled by open_trace_file on first use (thread-safe). Null while tracing is off.
TraceSink* trace_file();

// Whether tracing is on (opens the file on the first question).
inline bool tracing_on() { return trace_file() != nullptr; }

// Empties the cell so that the next question opens the file again from the process's arguments
// as they are then. For tests only, while no other thread traces; a sink handed out before stays
// valid (it is kept, not closed).
void reset_trace_file_for_tests();

}  // namespace quillmore::trace

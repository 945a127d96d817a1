#include "process/fatal.h"

#include <unistd.h>

#include <string>

namespace quillmore::process {

void end_process(std::string_view message) {
  // One write, straight to the descriptor: nothing buffered is left behind by the exit.
  std::string line(message);
  line.push_back('\n');
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Status 1 and no core file, like any program that cannot start: the message says what is wrong
  // (no display, no thread, a broken built-in configuration), which a core file would not say better.
  ::_exit(1);
}

}  // namespace quillmore::process

#pragma once
// Test support: points file descriptor 2 at a temporary file or at a pseudo-terminal while it
// lives, so that a test reads exactly what the process wrote to standard error. Other test folders
// may include it as "log/capture_stderr.h".

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillmore::testing {

class StderrCapture {
 public:
  enum class Onto { file, terminal };

  explicit StderrCapture(Onto onto = Onto::file) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    if (onto == Onto::file) {
      char path[] = "/tmp/quillmore-stderr-XXXXXX";
      target_ = mkstemp(path);
      if (target_ >= 0) unlink(path);
    } else {
      master_ = posix_openpt(O_RDWR | O_NOCTTY);
      if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) fail("pseudo-terminal");
      target_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
      termios raw{};
      // Raw mode keeps line feeds as written instead of turning them into CR LF.
      if (target_ >= 0 && tcgetattr(target_, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(target_, TCSANOW, &raw);
      }
    }
    if (saved_ < 0 || target_ < 0 || dup2(target_, STDERR_FILENO) < 0) fail("redirect");
  }

  ~StderrCapture() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(target_);
    if (master_ >= 0) close(master_);
  }

  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Everything written to standard error since the capture began.
  std::string text() {
    std::fflush(stderr);
    if (master_ < 0) {
      std::string out;
      char buffer[4096];
      off_t offset = 0;
      for (ssize_t n; (n = pread(target_, buffer, sizeof buffer, offset)) > 0; offset += n) out.append(buffer, n);
      return out;
    }
    // The terminal hands written bytes to its master side asynchronously: read until it stays quiet,
    // allowing a slow machine longer for the first bytes.
    char buffer[4096];
    pollfd ready{master_, POLLIN, 0};
    while (poll(&ready, 1, terminal_text_.empty() ? 2000 : 200) > 0) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      terminal_text_.append(buffer, n);
    }
    return terminal_text_;
  }

 private:
  [[noreturn]] static void fail(const char* what) {
    throw std::runtime_error(std::string("cannot capture standard error: ") + what);
  }

  int saved_ = -1;
  int target_ = -1;
  int master_ = -1;
  std::string terminal_text_;
};

// What `run` wrote to standard error (a file) while it ran.
template <class Run>
std::string stderr_of(Run&& run) {
  StderrCapture capture;
  std::forward<Run>(run)();
  return capture.text();
}

}  // namespace quillmore::testing

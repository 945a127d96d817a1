#pragma once
// Test support: a FIFO that nobody writes to, put where a file is read. Opening it to read waits
// for a writer, so code that does would hang the test; instead, once kWaitGuard has passed, the
// guard opens and closes the writing end, which lets such a reader through (to an empty file),
// and reports that it had to.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "support/wait_until.h"

namespace quillmore::testing {

class UnwrittenFifo {
 public:
  explicit UnwrittenFifo(std::filesystem::path path) : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    if (made_) guard_ = std::thread([this] { guard(); });
  }
  ~UnwrittenFifo() { stop(); }
  UnwrittenFifo(const UnwrittenFifo&) = delete;
  UnwrittenFifo& operator=(const UnwrittenFifo&) = delete;

  bool made() const { return made_; }
  const std::filesystem::path& path() const { return path_; }

  // Ends the guard; whether it had to let a waiting reader through.
  bool reader_was_stuck() {
    stop();
    return stuck_;
  }

 private:
  void guard() {
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, kWaitGuard, [this] { return stopped_; })) return;
    stuck_ = true;
    // Until the test stops the guard: a reader may open the FIFO again after being let through.
    while (!wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stopped_; })) {
      const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
    if (guard_.joinable()) guard_.join();
  }

  std::filesystem::path path_;
  bool made_ = false;
  bool stuck_ = false;
  bool stopped_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread guard_;
};

}  // namespace quillmore::testing

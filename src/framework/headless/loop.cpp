// The headless backend's event loop, its process and the application as a whole: the loop is the
// driver's pump, so a posted task waits until the test runs it.

#include "framework/headless/backend.h"

namespace quillmore::framework::headless {

// Injected failures are checked first, so a failed init leaves events_ unset and the thread
// unrecorded.
base::Status HeadlessBackend::init(BackendEvents& events) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("init")) return *e;
  events_ = &events;
  // The thread that calls init becomes the main thread for is_main_thread.
  main_thread_ = std::this_thread::get_id();
  return {};
}

bool HeadlessBackend::is_main_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == main_thread_;
}

bool HeadlessBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // After the loop ends, posts are refused and the closure is not kept.
    if (loop_ended_) return false;
    queue_.push_back(std::move(task));
  }
  // Notified after the lock is released; this wakes the driver's waits in run_until_idle and
  // invoke_text.
  activity_.notify_all();
  return true;
}

std::optional<int> HeadlessBackend::run(std::function<void()> on_ready) {
  // There is no loop: on_ready runs at once and run returns with no exit code, so later work runs
  // only when the driver pumps.
  on_ready();
  return std::nullopt;
}

void HeadlessBackend::end_loop(const std::function<void()>& record) {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    // The record and the ended flag are set under one lock, so no post can slip in between.
    record();
    loop_ended_ = true;
    dropped.swap(queue_);
  }
  activity_.notify_all();
}

void HeadlessBackend::quit(int code) {
  end_loop([&] {
    // Only the first quit code is kept.
    if (!exit_code_) exit_code_ = code;
  });
}

void HeadlessBackend::end_process(int code) {
  end_loop([&] {
    if (!process_end_code_) process_end_code_ = code;
  });
}

void HeadlessBackend::restart(const std::vector<std::string>& args) {
  end_loop([&] { restarts_.push_back(args); });
}

std::vector<std::string> HeadlessBackend::launch_urls() {
  std::lock_guard lock(mutex_);
  return launch_urls_;
}

// --- the application -------------------------------------------------------------------------------

base::Status HeadlessBackend::show_app() {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("show_app")) return *e;
  ++app_shows_;
  // Only windows hidden by hide_app are shown again, and only if they are still live.
  for (WindowId id : hidden_by_app_) {
    if (auto* w = live_window_locked(id)) w->visible = true;
  }
  hidden_by_app_.clear();
  return {};
}

base::Status HeadlessBackend::hide_app() {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("hide_app")) return *e;
  ++app_hides_;
  for (auto& [id, w] : windows_) {
    // Windows already hidden are not recorded, so a second hide_app does not list them twice;
    // hiding also drops focus.
    if (!w.destroyed && w.visible) {
      w.visible = false;
      w.focused = false;
      hidden_by_app_.push_back(id);
    }
  }
  return {};
}

// --- the URL handler -------------------------------------------------------------------------------

base::Status HeadlessBackend::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("open_url")) return *e;
  opened_urls_.push_back(url);
  return {};
}

}  // namespace quillmore::framework::headless

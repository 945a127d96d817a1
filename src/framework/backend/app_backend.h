#pragma once
// The application as a whole: its event loop, its process, showing and hiding all of its windows
// at once, and handing an address to the system. Beside each operation: what it maps to on the
// real desktop.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "framework/backend/events.h"

namespace quillmore::framework {

class AppBackend {
 public:
  virtual ~AppBackend() = default;

  // --- the event loop ------------------------------------------------------------------------
  // Once, on the thread that becomes the main thread, while the application is built.
  virtual base::Status init(BackendEvents& events) = 0;  // GTK: gtk_init_check, webkit URI scheme
  virtual bool is_main_thread() const = 0;               // GTK: the thread that ran init
  // Queues `task` for the main thread; false when the loop has ended. Any thread.
  virtual bool post(std::function<void()> task) = 0;  // GTK: g_main_context_invoke_full
  // Runs the loop and calls `on_ready` once from inside it. Answers the loop's exit code once it
  // has ended (gtk), or nullopt when control comes back to the caller while the application keeps
  // running (headless: right after `on_ready`).
  virtual std::optional<int> run(std::function<void()> on_ready) = 0;  // GTK: g_idle_add + gtk_main
  // Ends the loop; run() then answers `code`. Main thread.
  virtual void quit(int code) = 0;  // GTK: gtk_main_quit
  // Ends the process now (fatal errors, a launch handed over to the running instance). Any thread.
  virtual void end_process(int code) = 0;  // GTK: fflush + _exit
  // Replaces the process with a new run of the program with `args` (the program path first).
  virtual void restart(const std::vector<std::string>& args) = 0;  // execv("/proc/self/exe")
  // The URLs the system handed over when it launched the program (macOS open-URL events).
  virtual std::vector<std::string> launch_urls() = 0;  // GTK: none; deep links arrive as arguments

  // --- the application as a whole ------------------------------------------------------------
  virtual base::Status show_app() = 0;  // GTK: show and present the windows hide_app hid
  virtual base::Status hide_app() = 0;  // GTK: hide every visible window

  // --- the system's URL handler --------------------------------------------------------------
  virtual base::Status open_url(const std::string& url) = 0;  // g_app_info_launch_default_for_uri
};

}  // namespace quillmore::framework

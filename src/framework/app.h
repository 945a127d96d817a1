#pragma once
// The application: built once from an AppBuilder, a Backend and the application Context, then run.
// Everything afterwards happens in callbacks, which receive an AppHandle: a cheap, copyable handle
// that any thread may use.
//
//   auto app = AppBuilder().args(argv).plugin(...).invoke_handler(...).setup(...).build(backend, context);
//   app->run(run_event_handler);  // gtk: never returns; headless: returns once setup has run

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "framework/backend.h"
#include "framework/context.h"
#include "framework/events.h"
#include "framework/invoke.h"
#include "framework/menu.h"
#include "framework/paths.h"
#include "framework/plugin.h"
#include "framework/runtime.h"
#include "framework/tray.h"
#include "framework/window.h"
#include "json/json.h"

namespace quillmore::framework {

namespace detail {
struct AppCore;
}

class WeakAppHandle;

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppCore> core);

  // --- managed state, one value per type, for the life of the application --------------------
  // Keeps the first value registered for T: answers false (and drops `value`) when one is there.
  template <typename T>
  bool manage(std::shared_ptr<T> value) const {
    return manage_erased(typeid(T), std::static_pointer_cast<void>(std::move(value)));
  }
  // The registered value, or null before registration. Never ends the process.
  template <typename T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_erased(typeid(T)));
  }
  // The registered value, registering `value` first when there is none, in one step so that
  // threads racing to register share one value. Null once teardown has begun: a handle held
  // across it (a task still running) has nothing left to share.
  template <typename T>
  std::shared_ptr<T> state_or_manage(std::shared_ptr<T> value) const {
    auto erased = std::static_pointer_cast<void>(std::move(value));
    return std::static_pointer_cast<T>(state_or_manage_erased(typeid(T), std::move(erased)));
  }

  // --- threads and the loop ----------------------------------------------------------------
  bool is_main_thread() const;
  // Queues `task` for the main thread and returns at once; fails when the loop has ended.
  base::Status run_on_main_thread(std::function<void()> task) const;
  // Ends the event loop with `code`; the plugins save their state and the process ends. Any thread.
  void exit(int code) const;
  // Saves like exit, then starts the program anew with the same arguments. Any thread.
  void restart() const;
  AsyncRuntime& runtime() const;
  base::Clock& clock() const;
  // The same clock, shared: for a thread that waits on it without holding the application.
  std::shared_ptr<base::Clock> shared_clock() const;

  // --- the whole application ----------------------------------------------------------------
  base::Status show() const;  // every window the application hid
  base::Status hide() const;  // every window, like the system's Hide

  // --- windows ------------------------------------------------------------------------------
  std::optional<Window> get_window(std::string_view label) const;
  std::vector<Window> windows() const;

  // --- menus and the status item ------------------------------------------------------------
  base::Status set_menu(const Menu& menu) const;
  std::optional<Menu> menu() const;
  // Sets the one application-wide menu listener; a second call fails and changes nothing.
  base::Status on_menu_event(MenuEventHandler handler) const;
  std::optional<TrayIcon> tray_by_id(std::string_view id) const;
  void set_about_metadata(AboutMetadata metadata) const;
  std::optional<AboutMetadata> about_metadata() const;

  // --- plugins ------------------------------------------------------------------------------
  // The registered plugin of type T, or null.
  template <typename T>
  std::shared_ptr<T> plugin() const {
    for (const auto& p : plugins()) {
      if (auto typed = std::dynamic_pointer_cast<T>(p)) return typed;
    }
    return nullptr;
  }
  // In registration order.
  const std::vector<std::shared_ptr<Plugin>>& plugins() const;

  // --- what the application was built from --------------------------------------------------
  const PackageInfo& package_info() const;
  const AppConfig& config() const;
  // The name the framework shows for the application: the configured product name, else the
  // package's name.
  std::string app_name() const;
  // A plugin section of the configuration by name ("deep-link", "updater", "quillmore").
  std::optional<json::Json> plugin_config(std::string_view name) const;
  const Context& context() const;
  // This process's arguments, the program path first.
  const std::vector<std::string>& args() const;
  const PathResolver& path() const;
  Backend& backend() const;

  // A handle that keeps the application no longer alive than the rest of its holders do.
  WeakAppHandle weak() const;

  const std::shared_ptr<detail::AppCore>& core() const { return core_; }

 private:
  bool manage_erased(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> state_erased(std::type_index type) const;
  std::shared_ptr<void> state_or_manage_erased(std::type_index type, std::shared_ptr<void> value) const;

  std::shared_ptr<detail::AppCore> core_;
};

// What may outlive the application holds it weakly: background threads, posted closures, callbacks
// that the system keeps. Such a holder notices that the application has gone and does nothing.
class WeakAppHandle {
 public:
  WeakAppHandle() = default;  // of no application

  // The application until its teardown begins; nullopt from then on, even while a strong handle
  // still holds it. A handle locked just before teardown stays safe to use, but the application
  // empties under it: its state answers null, `state_or_manage` registers nothing, posts to the
  // ended loop fail. Whoever reads the application's state through it checks for null.
  std::optional<AppHandle> lock() const;

 private:
  friend class AppHandle;
  explicit WeakAppHandle(std::weak_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  std::weak_ptr<detail::AppCore> core_;
};

// Runs once, on the main thread, when the loop is ready. An error is fatal: the framework writes
// "Failed to setup app: " and the error's text to standard error and the process ends (status 1).
using SetupHandler = std::function<base::Status(const AppHandle&)>;

class App {
 public:
  explicit App(std::shared_ptr<detail::AppCore> core);
  App(App&&) noexcept = default;
  App& operator=(App&&) noexcept = default;
  // Tears the application down (windows, handlers, runtime); it matters only to tests, since the
  // real loop ends the process.
  ~App();

  AppHandle handle() const;

  // Runs the event loop: setup first, then events, delivered to `on_run_event` among others.
  // gtk: never returns (when the loop ends the plugins save and the process ends with its code).
  // headless: returns right after setup; the test drives the application from there.
  void run(RunEventHandler on_run_event);

 private:
  std::shared_ptr<detail::AppCore> core_;
};

class AppBuilder {
 public:
  AppBuilder();

  // Plugins initialise in the order they were added.
  AppBuilder& plugin(std::shared_ptr<Plugin> plugin);
  AppBuilder& invoke_handler(InvokeHandler handler);
  AppBuilder& setup(SetupHandler handler);
  AppBuilder& on_window_event(WindowEventHandler handler);
  // This process's arguments, the program path first (main passes argv; tests pass theirs).
  AppBuilder& args(std::vector<std::string> args);
  // The clock of every wait (default: base::clock()'s process clock).
  AppBuilder& clock(std::shared_ptr<base::Clock> clock);
  // The environment the path resolver reads (default: the process's).
  AppBuilder& environment(PathResolver::Env env);

  // Initialises the backend on the calling thread, which becomes the main thread, then the
  // plugins in order. Setup does not run here.
  base::Result<App> build(std::shared_ptr<Backend> backend, Context context);

 private:
  std::vector<std::shared_ptr<Plugin>> plugins_;
  InvokeHandler invoke_handler_;
  SetupHandler setup_;
  WindowEventHandler window_event_handler_;
  std::vector<std::string> args_;
  std::shared_ptr<base::Clock> clock_;
  PathResolver::Env env_;
};

}  // namespace quillmore::framework

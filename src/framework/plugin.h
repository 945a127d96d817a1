#pragma once
// A plugin adds a capability to the application (a single-instance guard, a key-value store, ...).
// Plugins are registered on the builder in order and initialised in that order when the
// application is built, before setup runs. Each one may serve page commands named
// "plugin:<name>|<command>", which pass the permission table like every other command.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/events.h"
#include "framework/invoke.h"
#include "json/json.h"

namespace quillmore::framework {

class AppHandle;
class Window;
namespace detail {
struct AppCore;
}

class Plugin {
 public:
  virtual ~Plugin() = default;

  // "single-instance", "opener", "notification", "dialog", "deep-link", "store", "process", "os",
  // "window-state", "autostart", "updater".
  virtual std::string_view name() const = 0;
  // The options the plugin was registered with, as JSON (for logs and tests).
  virtual json::Json options() const { return json::Json::object(); }

  // While the application is built, in registration order; an error fails the build.
  virtual base::Status initialize(const AppHandle& app);
  // A page command "plugin:<name>|<command>" that the permission table allowed; true when handled.
  virtual bool on_invoke(const AppHandle& app, const Window& window, Invoke& invoke);
  virtual void on_window_created(const Window& window);
  virtual void on_window_event(const Window& window, const WindowEvent& event);
  // The system handed the application URLs to open (deep links), in its order: those a launch was
  // opened with once the plugins are initialised, and later ones as they arrive.
  virtual void on_urls_opened(const AppHandle& app, const std::vector<std::string>& urls);
  // The event loop has ended; the plugin saves what it keeps. Runs on the main thread.
  virtual void on_exit(const AppHandle& app);
  // The application is torn down (tests): drop every callback and handle the plugin holds, so that
  // nothing keeps the application alive.
  virtual void release();
};

}  // namespace quillmore::framework

#pragma once
// Events that the event loop delivers to the application: window events, run events and menu
// events. All of them are delivered on the main thread.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "framework/types.h"

namespace quillmore::framework {

class AppHandle;
class Window;

// A request to close a window (its close button, the Close Window menu item, Window::close). The
// window closes after the handlers have run unless one of them prevented it.
class CloseRequested {
 public:
  CloseRequested() : prevented_(std::make_shared<std::atomic<bool>>(false)) {}
  void prevent_close() const { prevented_->store(true); }
  bool is_prevented() const { return prevented_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> prevented_;
};

struct FocusChanged {
  bool focused;
};
struct Resized {
  Size size;
};
struct Moved {
  Position position;
};
struct Destroyed {};

using WindowEvent = std::variant<CloseRequested, FocusChanged, Resized, Moved, Destroyed>;
using WindowEventHandler = std::function<void(const Window&, const WindowEvent&)>;

// The event loop is ready (setup has just run).
struct Ready {};
// The user opened the running application again: the dock icon on macOS; on Linux the status
// item's secondary activation (a middle click) and a second launch; the headless driver.
struct Reopen {
  bool has_visible_windows = false;
};
// Something asked the loop to end; a handler may keep it running.
class ExitRequested {
 public:
  explicit ExitRequested(std::optional<int> code) : code_(code), prevented_(std::make_shared<std::atomic<bool>>(false)) {}
  std::optional<int> code() const { return code_; }  // nullopt: not asked by the program itself
  void prevent_exit() const { prevented_->store(true); }
  bool is_prevented() const { return prevented_->load(); }

 private:
  std::optional<int> code_;
  std::shared_ptr<std::atomic<bool>> prevented_;
};
// The loop has ended; the process ends after the plugins have saved their state.
struct Exit {
  int code = 0;
};

using RunEvent = std::variant<Ready, Reopen, ExitRequested, Exit>;
using RunEventHandler = std::function<void(const AppHandle&, const RunEvent&)>;

// The one application-wide menu listener receives the id of the chosen item (its own id text, the
// one given when the item was built), from every menu: the application menu and the status item's.
using MenuEventHandler = std::function<void(const AppHandle&, const std::string& item_id)>;

}  // namespace quillmore::framework

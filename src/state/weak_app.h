#pragma once
// What the shell's background threads, posted closures and the system's completion blocks hold of
// the application: a weak reference, so that they keep no application alive, notice when it has
// gone (torn down: its AppState is gone) and end.

#include <memory>
#include <optional>

#include "framework/app.h"
#include "state/app_state.h"

namespace quillmore::state {

class WeakApp {
 public:
  explicit WeakApp(const framework::AppHandle& app) : core_(app.core()) {}

  // The application while it runs.
  std::optional<framework::AppHandle> lock() const {
    auto core = core_.lock();
    if (!core) return std::nullopt;
    framework::AppHandle app(std::move(core));
    if (!app_state(app)) return std::nullopt;
    return app;
  }

 private:
  std::weak_ptr<framework::detail::AppCore> core_;
};

}  // namespace quillmore::state

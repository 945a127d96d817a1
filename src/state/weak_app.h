#pragma once
// What the shell's background threads, posted closures and the system's completion blocks hold of
// the application: a weak reference, so that they keep no application alive, notice when it has
// gone (torn down: its AppState is gone) and end.

#include <optional>

#include "framework/app.h"
#include "state/app_state.h"

namespace quillmore::state {

class WeakApp {
 public:
  explicit WeakApp(const framework::AppHandle& app) : app_(app.weak()) {}

  // The application while it runs.
  std::optional<framework::AppHandle> lock() const {
    auto app = app_.lock();
    if (!app || !app_state(*app)) return std::nullopt;
    return app;
  }

 private:
  framework::WeakAppHandle app_;
};

}  // namespace quillmore::state

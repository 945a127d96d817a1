#include "state/app_state.h"

namespace quillmore::state {

bool register_app_state(const framework::AppHandle& app, std::shared_ptr<AppState> state) {
  return app.manage<AppState>(std::move(state));
}

std::shared_ptr<AppState> app_state(const framework::AppHandle& app) { return app.state<AppState>(); }

}  // namespace quillmore::state

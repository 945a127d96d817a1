#pragma once
// The status item with its menu and the unread counts.

#include "base/result.h"
#include "framework/app.h"

namespace quillmore::tray {

// Builds the status item "main" with its icon, tooltip and menu, and keeps its handles in
// AppState. Any failure is setup's failure.
base::Status build_tray(const framework::AppHandle& app);

}  // namespace quillmore::tray

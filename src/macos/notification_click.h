#pragma once
// The process-wide cell of the callback that routes notification clicks.

#include <functional>

#include "state/notification_click.h"
#include "state/once_cell.h"

namespace quillmore::macos {

using state::NotificationClick;

using ClickHandler = std::function<void(NotificationClick)>;

// CLICK_HANDLER: set by setup, only when running as an application bundle; never cleared.
extern state::OnceCell<ClickHandler> click_handler;

}  // namespace quillmore::macos

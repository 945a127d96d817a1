#pragma once
// The process-wide cell of the callback that routes notification clicks.

#include <functional>

#include "base/once_cell.h"
#include "state/notification_click.h"

namespace quillmore::native {

using state::NotificationClick;

using ClickHandler = std::function<void(NotificationClick)>;

// Set by setup, only when running as an application bundle; never cleared.
extern base::OnceCell<ClickHandler> click_handler;

}  // namespace quillmore::native

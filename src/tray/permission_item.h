#pragma once
// The `notifications_off` item at the top of the status-item menu, there only while notifications
// are off.

#include <optional>
#include <string>

#include "framework/menu.h"
#include "state/app_state.h"
#include "state/permission_state.h"

namespace quillmore::tray {

// The item's text for the state; nullopt when notifications are on or the state is unknown, and the
// item leaves the menu.
std::optional<std::string> permission_item_text(state::PermissionState state);

// Shows the item with `text` at the top of `menu`, or takes it out (nullopt). The in-menu flag
// follows only what succeeded, so a failed step is tried again next time.
void place_permission_item(const framework::Menu& menu, state::PermissionItem& item,
                           const std::optional<std::string>& text);

}  // namespace quillmore::tray

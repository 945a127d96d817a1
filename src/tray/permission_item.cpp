#include "tray/permission_item.h"

namespace quillmore::tray {

using state::PermissionState;

std::optional<std::string> permission_item_text(PermissionState state) {
  switch (state) {
    case PermissionState::default_: return "Notifications are off: Turn On…";
    case PermissionState::denied: return "Notifications are off: Open Settings…";
    case PermissionState::silent: return "Notification banners are off: Open Settings…";
    case PermissionState::granted:
    case PermissionState::unknown: return std::nullopt;
  }
  return std::nullopt;
}

void place_permission_item(const framework::Menu& menu, state::PermissionItem& item,
                           const std::optional<std::string>& text) {
  if (!text) {
    if (item.in_menu && menu.remove(item.item)) item.in_menu = false;
    return;
  }
  (void)item.item.set_text(*text);
  if (!item.in_menu) item.in_menu = static_cast<bool>(menu.insert(item.item, 0));
}

}  // namespace quillmore::tray

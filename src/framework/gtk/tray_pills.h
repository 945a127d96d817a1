#pragma once
// The status item's picture: an indicator host shows a single image, so the count pills are drawn
// into it, to the right of the icon, as the menu bar would show them beside it.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "framework/tray.h"

namespace quillmore::framework::gtk {

// The icon (nullopt: none) followed by the pills, as PNG bytes. The pills take the icon's scale:
// an icon of 44 pixels stands for 22 points, the height of the menu bar's icons.
base::Result<std::vector<std::uint8_t>> compose_tray_picture(const std::optional<Image>& icon,
                                                             const std::vector<TrayPill>& pills);

}  // namespace quillmore::framework::gtk

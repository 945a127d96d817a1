#pragma once
// The status item. Beside each operation: what it maps to on the real desktop.

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "framework/tray.h"
#include "framework/types.h"

namespace quillmore::framework {

class TrayBackend {
 public:
  virtual ~TrayBackend() = default;

  virtual base::Status create_tray(TrayId id, const TraySpec& spec) = 0;  // app_indicator_new + app_indicator_set_status(ACTIVE)
  virtual base::Status tray_set_icon(TrayId id, const std::optional<Image>& icon, bool is_template) = 0;  // app_indicator_set_icon_full (a PNG written to the runtime folder)
  virtual base::Status tray_set_tooltip(TrayId id, const std::optional<std::string>& tooltip) = 0;  // app_indicator_set_title
  virtual base::Status tray_set_title(TrayId id, const std::optional<std::string>& title) = 0;      // app_indicator_set_label
  virtual base::Status tray_set_menu(TrayId id, MenuId menu) = 0;  // app_indicator_set_menu (0: an empty menu)
  // The count pills beside the icon (none: the icon alone).
  virtual base::Status tray_set_pills(TrayId id, const std::vector<TrayPill>& pills) = 0;  // cairo + pango into the icon's PNG, app_indicator_set_icon_full
};

}  // namespace quillmore::framework

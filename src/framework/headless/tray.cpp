// The headless backend's status items. The framework keeps them; here they can only fail, as a
// desktop may.

#include "framework/headless/backend.h"

namespace quillmore::framework::headless {

base::Status HeadlessBackend::create_tray(TrayId, const TraySpec&) { return model_op("create_tray"); }
base::Status HeadlessBackend::tray_set_icon(TrayId, const std::optional<Image>&, bool) { return model_op("tray_set_icon"); }
base::Status HeadlessBackend::tray_set_tooltip(TrayId, const std::optional<std::string>&) { return model_op("tray_set_tooltip"); }
base::Status HeadlessBackend::tray_set_title(TrayId, const std::optional<std::string>&) { return model_op("tray_set_title"); }
base::Status HeadlessBackend::tray_set_menu(TrayId, MenuId) { return model_op("tray_set_menu"); }
base::Status HeadlessBackend::tray_set_pills(TrayId, const std::vector<TrayPill>&) { return model_op("tray_set_pills"); }

}  // namespace quillmore::framework::headless

#pragma once
// The status item (the menu-bar extra on macOS, an AppIndicator on Linux): an icon, a tooltip, a
// title beside the icon and a menu whose events go to the one application-wide menu listener.

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "framework/menu.h"
#include "framework/types.h"

namespace quillmore::framework {

class AppHandle;
namespace detail {
struct AppCore;
}

struct TraySpec {
  std::string id;
  std::optional<Image> icon;
  bool icon_as_template = false;  // drawn in the menu bar's colour
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  MenuId menu = 0;  // 0: none
};

// A token for the status item's button in the macOS stand-in, where the count pills are drawn.
struct NativeStatusItemRef {
  TrayId id = 0;
};

class TrayIcon {
 public:
  TrayIcon(std::shared_ptr<detail::AppCore> core, TrayId native, std::string id);

  const std::string& id() const { return id_; }
  TrayId native_id() const { return native_; }

  // Off the main thread these wait for it.
  base::Status set_icon(std::optional<Image> icon) const;           // AppIndicator: app_indicator_set_icon_full
  base::Status set_icon_as_template(bool is_template) const;
  base::Status set_tooltip(std::optional<std::string> tooltip) const;  // AppIndicator: app_indicator_set_title
  base::Status set_title(std::optional<std::string> title) const;      // AppIndicator: app_indicator_set_label
  base::Status set_menu(std::optional<Menu> menu) const;               // AppIndicator: app_indicator_set_menu
  // The status-bar button of the macOS stand-in; main thread only.
  base::Result<NativeStatusItemRef> ns_status_item() const;

 private:
  std::shared_ptr<detail::AppCore> core_;
  TrayId native_;
  std::string id_;
};

class TrayIconBuilder {
 public:
  explicit TrayIconBuilder(std::string id);
  TrayIconBuilder& icon(Image icon);
  TrayIconBuilder& icon_as_template(bool is_template);
  TrayIconBuilder& tooltip(std::string tooltip);
  TrayIconBuilder& title(std::string title);
  TrayIconBuilder& menu(const Menu& menu);
  // Creates the status item on the main thread (waiting for it when called elsewhere).
  base::Result<TrayIcon> build(const AppHandle& app) const;

 private:
  TraySpec spec_;
};

}  // namespace quillmore::framework

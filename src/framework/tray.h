#pragma once
// The status item (the menu-bar extra on macOS, an AppIndicator on Linux): an icon, a tooltip, a
// title beside the icon and a menu whose events go to the one application-wide menu listener.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "framework/menu.h"
#include "framework/types.h"

namespace quillmore::framework {

class AppHandle;
namespace detail {
struct AppCore;
}

// 8-bit sRGB.
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A count pill beside the status item's icon: a short white label on a rounded field of `colour`.
struct TrayPill {
  std::string label;
  Rgb colour;
  friend bool operator==(const TrayPill&, const TrayPill&) = default;
};

// Where a pill's parts go, in points, given the size of its label as the platform's font measures
// it. Every drawing of a pill (the stand-in's images, the indicator's picture) takes it from here.
// Positions count from the image's bottom left corner, y upwards, as in an unflipped image.
struct PillGeometry {
  double field_width = 0;       // the rounded field: at least 15, 4 points either side of the label
  Size image;                   // the field plus the 3 points that part it from what comes before
  double field_x = 3;
  double field_height = 15;
  double corner_radius = 7.5;
  Position label;               // the label's bottom left corner: centred in the field, half a point above the middle
};
PillGeometry pill_geometry(Size label);

struct TraySpec {
  std::string id;
  std::optional<Image> icon;
  bool icon_as_template = false;  // drawn in the menu bar's colour
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  MenuId menu = 0;  // 0: none
  std::vector<TrayPill> pills;  // beside the icon, in this order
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
  // Replaces the pills (none: the icon alone).
  base::Status set_pills(std::vector<TrayPill> pills) const;  // AppIndicator: the icon's picture with the pills drawn in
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

/*
 * Implements the status item: a builder that creates it, a handle whose setters change it, and the
 * layout of its count pills. Creation and every change run through AppCore::on_main. core->trays
 * holds the current TraySpec of each status item, keyed by its native id. Each setter goes through
 * change_tray, which writes the spec back only after the backend has accepted the change, so the
 * model never records a change the backend refused.
 */
#include "framework/tray.h"

#include <algorithm>
#include <cmath>

#include "framework/app_core.h"

namespace quillmore::framework {

namespace {

// Changes the status item on the main thread, then in the model.
base::Status change_tray(const std::shared_ptr<detail::AppCore>& core, TrayId id,
                         std::function<base::Status(Backend&, TrayId, TraySpec&)> change) {
  // Copies the stored spec under the mutex and calls the backend without it. A status item that
  // was removed while the backend ran is not written back. One missing at the start gives an
  // error.
  return core->on_main([core, id, change = std::move(change)]() -> base::Status {
    TraySpec spec;
    {
      std::lock_guard lock(core->mutex);
      auto it = core->trays.find(id);
      if (it == core->trays.end()) return base::error("the status item no longer exists");
      spec = it->second;
    }
    if (auto status = change(*core->backend, id, spec); !status) return status;
    std::lock_guard lock(core->mutex);
    auto it = core->trays.find(id);
    if (it != core->trays.end()) it->second = spec;
    return {};
  });
}

}  // namespace

PillGeometry pill_geometry(Size label) {
  PillGeometry g;
  // Example: a label 20 wide and 10 high gives a field ceil(max(28, 15)) = 28 wide, an image 31 by
  // 15, and the label at x = (28 - 20) / 2 + 3 = 7, y = (15 - 10) / 2 + 0.5 = 3. A label 5 wide
  // still gets the minimum field of 15.
  g.field_width = std::ceil(std::max(label.width + 8, 15.0));
  g.image = Size{g.field_width + g.field_x, g.field_height};
  g.label = Position{(g.field_width - label.width) / 2 + g.field_x, (g.field_height - label.height) / 2 + 0.5};
  return g;
}

TrayIcon::TrayIcon(std::shared_ptr<detail::AppCore> core, TrayId native, std::string id)
    : core_(std::move(core)), native_(native), id_(std::move(id)) {}

base::Status TrayIcon::set_icon(std::optional<Image> icon) const {
  return change_tray(core_, native_, [icon = std::move(icon)](Backend& b, TrayId id, TraySpec& spec) {
    // Sends the stored template flag with the new icon, since the backend takes both together.
    if (auto status = b.tray_set_icon(id, icon, spec.icon_as_template); !status) return status;
    spec.icon = icon;
    return base::Status{};
  });
}

base::Status TrayIcon::set_icon_as_template(bool is_template) const {
  return change_tray(core_, native_, [is_template](Backend& b, TrayId id, TraySpec& spec) {
    // Re-sends the stored icon with the new flag.
    if (auto status = b.tray_set_icon(id, spec.icon, is_template); !status) return status;
    spec.icon_as_template = is_template;
    return base::Status{};
  });
}

base::Status TrayIcon::set_tooltip(std::optional<std::string> tooltip) const {
  return change_tray(core_, native_, [tooltip = std::move(tooltip)](Backend& b, TrayId id, TraySpec& spec) {
    if (auto status = b.tray_set_tooltip(id, tooltip); !status) return status;
    spec.tooltip = tooltip;
    return base::Status{};
  });
}

base::Status TrayIcon::set_title(std::optional<std::string> title) const {
  return change_tray(core_, native_, [title = std::move(title)](Backend& b, TrayId id, TraySpec& spec) {
    if (auto status = b.tray_set_title(id, title); !status) return status;
    spec.title = title;
    return base::Status{};
  });
}

base::Status TrayIcon::set_menu(std::optional<Menu> menu) const {
  // No menu becomes id 0, which TraySpec reads as none. The id is taken on the calling thread,
  // before the hop to the main thread.
  MenuId menu_id = menu ? menu->native_id() : 0;
  return change_tray(core_, native_, [menu_id](Backend& b, TrayId id, TraySpec& spec) {
    if (auto status = b.tray_set_menu(id, menu_id); !status) return status;
    spec.menu = menu_id;
    return base::Status{};
  });
}

base::Status TrayIcon::set_pills(std::vector<TrayPill> pills) const {
  return change_tray(core_, native_, [pills = std::move(pills)](Backend& b, TrayId id, TraySpec& spec) {
    if (auto status = b.tray_set_pills(id, pills); !status) return status;
    spec.pills = pills;
    return base::Status{};
  });
}

base::Result<NativeStatusItemRef> TrayIcon::ns_status_item() const {
  // Checks only that the model still holds the status item; the token carries its native id.
  std::lock_guard lock(core_->mutex);
  if (core_->trays.find(native_) == core_->trays.end()) return base::error("the status item no longer exists");
  return NativeStatusItemRef{native_};
}

TrayIconBuilder::TrayIconBuilder(std::string id) { spec_.id = std::move(id); }

TrayIconBuilder& TrayIconBuilder::icon(Image icon) {
  spec_.icon = std::move(icon);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::icon_as_template(bool is_template) {
  spec_.icon_as_template = is_template;
  return *this;
}
TrayIconBuilder& TrayIconBuilder::tooltip(std::string tooltip) {
  spec_.tooltip = std::move(tooltip);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::title(std::string title) {
  spec_.title = std::move(title);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::menu(const Menu& menu) {
  spec_.menu = menu.native_id();
  return *this;
}

base::Result<TrayIcon> TrayIconBuilder::build(const AppHandle& app) const {
  auto core = app.core();
  // The spec is copied so the builder stays reusable. The model records the new id only after the
  // backend has created the status item, and the backend's error is returned otherwise.
  TraySpec spec = spec_;
  return core->on_main([core, spec]() -> base::Result<TrayIcon> {
    TrayId id = core->new_id();
    if (auto status = core->backend->create_tray(id, spec); !status) return base::error(status.error());
    std::lock_guard lock(core->mutex);
    core->trays[id] = spec;
    return TrayIcon(core, id, spec.id);
  });
}

}  // namespace quillmore::framework

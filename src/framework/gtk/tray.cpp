// Status items through AppIndicator. The indicator host draws the icon from a file, so each icon
// (with the count pills drawn in beside it) is written as a PNG into this run's private folder
// (tray_icon_folder.h), which goes away with the run. Without a status-notifier host on the bus the
// indicator simply stays unseen. A middle click on the indicator comes back as the status item's
// secondary activation.

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstring>
#include <system_error>
#include <utility>

#include "framework/atomic_file.h"
#include "framework/gtk/backend_impl.h"
#include "framework/gtk/gobject_ptr.h"
#include "framework/gtk/tray_icon_folder.h"
#include "framework/gtk/tray_pills.h"
#include "log/log.h"

namespace quillmore::framework::gtk {

namespace {

base::Result<std::vector<std::uint8_t>> png_bytes(const Image& icon) {
  if (icon.is_png()) return icon.bytes();
  BytesPtr pixels(g_bytes_new(icon.bytes().data(), icon.bytes().size()));
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width()),
                                                         int(icon.height()), int(icon.width() * 4)));
  CharPtr buffer;
  gsize size = 0;
  ErrorPtr error;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), buffer.out(), &size, "png", error.out(), nullptr)) {
    return base::error(error ? error->message : "cannot encode the icon");
  }
  return std::vector<std::uint8_t>(buffer.get(), buffer.get() + size);
}

struct TrayRef {
  GtkBackend* backend;
  TrayId id;
};

void drop_tray_ref(gpointer data, GClosure*) { delete static_cast<TrayRef*>(data); }

void on_secondary_activation(GtkMenuItem*, gpointer data) {
  const auto* ref = static_cast<TrayRef*>(data);
  ref->backend->events().tray_secondary_activated(ref->id);
}

// An indicator passes its secondary activation (a middle click, SecondaryActivate over D-Bus) on
// only as the activation of a visible, sensitive item inside its menu. So the item that takes it
// sits in the submenu of a hidden entry of the menu, which no panel shows. The menu owns them both.
GtkWidget* add_secondary_activation_item(GtkWidget* menu, GtkBackend* backend, TrayId id) {
  GtkWidget* hidden = gtk_menu_item_new();
  gtk_widget_set_no_show_all(hidden, TRUE);
  GtkWidget* submenu = gtk_menu_new();
  GtkWidget* item = gtk_menu_item_new();
  g_signal_connect_data(item, "activate", G_CALLBACK(on_secondary_activation), new TrayRef{backend, id}, drop_tray_ref,
                        GConnectFlags(0));
  gtk_menu_shell_append(GTK_MENU_SHELL(submenu), item);
  gtk_widget_show(item);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(hidden), submenu);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), hidden);
  return item;
}

}  // namespace

base::Result<std::filesystem::path> GtkBackend::write_tray_icon(TrayId id, const std::vector<std::uint8_t>& bytes) {
  // A new name for every icon, so that the indicator host does not keep showing a cached one.
  const std::string name = fmt::format("icon-{}-{}.png", id, ++tray_icon_serial_);
  const std::string_view png(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return write_own_tray_icon(name, png);
}

base::Status GtkBackend::show_tray_picture(TrayId id, TrayEntry& entry) {
  std::filesystem::path previous = entry.icon_file;
  if (!entry.icon && entry.pills.empty()) {
    app_indicator_set_icon_full(entry.indicator.get(), "application-x-executable", "");
    entry.icon_file.clear();
  } else {
    // Template icons are drawn as they are: indicator hosts have no notion of tinting a picture.
    auto bytes = entry.pills.empty() ? png_bytes(*entry.icon) : compose_tray_picture(entry.icon, entry.pills);
    if (!bytes) return base::error(bytes.error());
    auto path = write_tray_icon(id, *bytes);
    if (!path) return base::error(path.error());
    entry.icon_file = *path;
    app_indicator_set_icon_full(entry.indicator.get(), path->c_str(), "");
  }
  if (!previous.empty()) {
    std::error_code ec;
    std::filesystem::remove(previous, ec);
  }
  return {};
}

AppIndicator* GtkBackend::native_indicator(TrayId id) {
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second.indicator.get();
}

std::filesystem::path GtkBackend::tray_icon_file(TrayId id) const {
  auto it = trays_.find(id);
  return it == trays_.end() ? std::filesystem::path() : it->second.icon_file;
}

base::Status GtkBackend::create_tray(TrayId id, const TraySpec& spec) {
  if (trays_.count(id)) return base::error(fmt::format("status item {} exists already", id));
  std::string indicator_id = fmt::format("{}-{}", g_get_prgname(), spec.id);
  session_bus_.connect_now();
  TrayEntry entry;
  entry.indicator.reset(
      app_indicator_new(indicator_id.c_str(), "application-x-executable", APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  if (!entry.indicator) return base::error("cannot create the status item");
  trays_.emplace(id, std::move(entry));
  if (spec.icon || !spec.pills.empty()) {
    trays_[id].icon = spec.icon;
    trays_[id].pills = spec.pills;
    if (auto status = show_tray_picture(id, trays_[id]); !status) return status;
  }
  if (spec.tooltip) (void)tray_set_tooltip(id, spec.tooltip);
  if (spec.title) (void)tray_set_title(id, spec.title);
  if (auto status = tray_set_menu(id, spec.menu); !status) return status;
  app_indicator_set_status(trays_[id].indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

base::Status GtkBackend::tray_set_icon(TrayId id, const std::optional<Image>& icon, bool) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return base::error(fmt::format("no status item {}", id));
  std::optional<Image> previous = std::exchange(it->second.icon, icon);
  auto status = show_tray_picture(id, it->second);
  if (!status) it->second.icon = std::move(previous);
  return status;
}

base::Status GtkBackend::tray_set_pills(TrayId id, const std::vector<TrayPill>& pills) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return base::error(fmt::format("no status item {}", id));
  std::vector<TrayPill> previous = std::exchange(it->second.pills, pills);
  auto status = show_tray_picture(id, it->second);
  if (!status) it->second.pills = std::move(previous);
  return status;
}

base::Status GtkBackend::tray_set_tooltip(TrayId id, const std::optional<std::string>& tooltip) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return base::error(fmt::format("no status item {}", id));
  app_indicator_set_title(it->second.indicator.get(), tooltip ? tooltip->c_str() : "");
  return {};
}

base::Status GtkBackend::tray_set_title(TrayId id, const std::optional<std::string>& title) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return base::error(fmt::format("no status item {}", id));
  app_indicator_set_label(it->second.indicator.get(), title ? title->c_str() : "", "");
  return {};
}

base::Status GtkBackend::tray_set_menu(TrayId id, MenuId menu) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return base::error(fmt::format("no status item {}", id));
  if (menu != 0 && !menus_.count(menu)) return base::error(fmt::format("no menu {}", menu));
  GtkWidget* widget = gtk_menu_new();
  // The indicator takes over the menu, but only drops its reference to an older one, which GTK
  // keeps as a popup of its own: destroyed here, its items stop calling back.
  auto previous = ref_object(app_indicator_get_menu(it->second.indicator.get()));
  std::shared_ptr<MenuShell> shell;
  if (menu != 0) shell = show_menu(widget, menu, 0, nullptr);
  GtkWidget* secondary = add_secondary_activation_item(widget, this, id);
  gtk_widget_show_all(widget);
  it->second.menu = shell;
  app_indicator_set_menu(it->second.indicator.get(), GTK_MENU(widget));
  // Before the older menu goes: the indicator lets go of the older item first.
  app_indicator_set_secondary_activate_target(it->second.indicator.get(), secondary);
  if (previous) gtk_widget_destroy(GTK_WIDGET(previous.get()));
  return {};
}

}  // namespace quillmore::framework::gtk

// Status items through AppIndicator. The indicator host draws the icon from a file, so each icon
// is written as a PNG into a private folder of the runtime directory. Without a status-notifier
// host on the bus the indicator simply stays unseen.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstring>
#include <system_error>

#include "framework/gtk/backend_impl.h"
#include "log/log.h"

namespace quillmore::framework::gtk {

namespace {

base::Status write_file_private(const std::filesystem::path& path, const guchar* data, gsize size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return base::error(fmt::format("cannot write {}: {}", path.string(), std::strerror(errno)));
  gsize written = 0;
  while (written < size) {
    ssize_t n = ::write(fd, data + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      return base::error(fmt::format("cannot write {}: {}", path.string(), std::strerror(saved)));
    }
    written += gsize(n);
  }
  ::close(fd);
  return {};
}

base::Result<std::vector<std::uint8_t>> png_bytes(const Image& icon) {
  if (icon.is_png()) return icon.bytes();
  GBytes* pixels = g_bytes_new(icon.bytes().data(), icon.bytes().size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width()),
                                                int(icon.height()), int(icon.width() * 4));
  g_bytes_unref(pixels);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  gboolean ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!ok) {
    std::string message = error ? error->message : "cannot encode the icon";
    if (error) g_error_free(error);
    return base::error(message);
  }
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

}  // namespace

base::Result<std::filesystem::path> GtkBackend::write_tray_icon(TrayId id, const Image& icon) {
  auto bytes = png_bytes(icon);
  if (!bytes) return base::error(bytes.error());
  std::filesystem::path folder =
      std::filesystem::path(g_get_user_runtime_dir()) / fmt::format("{}-tray-{}", g_get_prgname(), ::getpid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::error(fmt::format("cannot make {}: {}", folder.string(), std::strerror(errno)));
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    return base::error(fmt::format("{} is not a folder of this user", folder.string()));
  }
  // A new name for every icon, so that the indicator host does not keep showing a cached one.
  auto path = folder / fmt::format("icon-{}-{}.png", id, ++tray_icon_serial_);
  if (auto status = write_file_private(path, bytes->data(), bytes->size()); !status) return base::error(status.error());
  return path;
}

AppIndicator* GtkBackend::native_indicator(TrayId id) {
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second.indicator;
}

std::filesystem::path GtkBackend::tray_icon_file(TrayId id) const {
  auto it = trays_.find(id);
  return it == trays_.end() ? std::filesystem::path() : it->second.icon_file;
}

base::Status GtkBackend::create_tray(TrayId id, const TraySpec& spec) {
  if (trays_.count(id)) return base::error(fmt::format("status item {} exists already", id));
  std::string indicator_id = fmt::format("{}-{}", g_get_prgname(), spec.id);
  TrayEntry entry;
  entry.indicator =
      app_indicator_new(indicator_id.c_str(), "application-x-executable", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!entry.indicator) return base::error("cannot create the status item");
  trays_.emplace(id, std::move(entry));
  if (spec.icon) {
    if (auto status = tray_set_icon(id, spec.icon, spec.icon_as_template); !status) return status;
  }
  if (spec.tooltip) (void)tray_set_tooltip(id, spec.tooltip);
  if (spec.title) (void)tray_set_title(id, spec.title);
  if (auto status = tray_set_menu(id, spec.menu); !status) return status;
  app_indicator_set_status(trays_[id].indicator, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

base::Status GtkBackend::tray_set_icon(TrayId id, const std::optional<Image>& icon, bool) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return base::error(fmt::format("no status item {}", id));
  TrayEntry& entry = it->second;
  std::filesystem::path previous = entry.icon_file;
  if (!icon) {
    app_indicator_set_icon_full(entry.indicator, "application-x-executable", "");
    entry.icon_file.clear();
  } else {
    // Template icons are drawn as they are: indicator hosts have no notion of tinting a picture.
    auto path = write_tray_icon(id, *icon);
    if (!path) return base::error(path.error());
    entry.icon_file = *path;
    app_indicator_set_icon_full(entry.indicator, path->c_str(), "");
  }
  if (!previous.empty()) {
    std::error_code ec;
    std::filesystem::remove(previous, ec);
  }
  return {};
}

base::Status GtkBackend::tray_set_tooltip(TrayId id, const std::optional<std::string>& tooltip) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return base::error(fmt::format("no status item {}", id));
  app_indicator_set_title(it->second.indicator, tooltip ? tooltip->c_str() : "");
  return {};
}

base::Status GtkBackend::tray_set_title(TrayId id, const std::optional<std::string>& title) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return base::error(fmt::format("no status item {}", id));
  app_indicator_set_label(it->second.indicator, title ? title->c_str() : "", "");
  return {};
}

base::Status GtkBackend::tray_set_menu(TrayId id, MenuId menu) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return base::error(fmt::format("no status item {}", id));
  if (menu != 0 && !menus_.count(menu)) return base::error(fmt::format("no menu {}", menu));
  GtkWidget* widget = gtk_menu_new();
  // The indicator takes over the menu; an older one is released by it.
  std::shared_ptr<MenuShell> shell;
  if (menu != 0) shell = show_menu(widget, menu, 0, nullptr);
  gtk_widget_show_all(widget);
  it->second.menu = shell;
  app_indicator_set_menu(it->second.indicator, GTK_MENU(widget));
  return {};
}

}  // namespace quillmore::framework::gtk

// Desktop notifications: the Notify call of the desktop's notification service
// (desktop_notify/notify_call.h), sent on the session bus without waiting for its answer, through
// the one sender of the session connection, which learns whether the service reads body markup.
// Clicks are not routed here, so the notification offers no action. Nothing is installed in a run
// like this, so the program's icon goes to the service as a file: written once into this run's
// private icon folder (tray_icon_folder.h), and again should that folder have moved.

#include <system_error>

#include "base/blob.h"
#include "desktop_notify/notify_call.h"
#include "desktop_notify/sender.h"
#include "framework/gtk/backend_impl.h"
#include "framework/gtk/session_bus.h"
#include "framework/gtk/tray_icon_folder.h"
#include "log/log.h"

namespace quillmore::embedded {
const base::Blob& program_icon_svg();
}  // namespace quillmore::embedded

namespace quillmore::framework::gtk {

namespace {

constexpr std::string_view kIconFileName = "program-icon.svg";

// The icon file's path, writing it when it is not there (yet, or any more); empty when no folder
// takes it, and the notification then goes out with its desktop entry alone.
std::string program_icon_file(std::filesystem::path& written) {
  std::error_code ec;
  if (!written.empty() && std::filesystem::is_regular_file(written, ec)) return written.string();
  auto path = write_own_tray_icon(kIconFileName, embedded::program_icon_svg().view());
  if (!path) {
    log::warn(kTarget, "the notification goes without the program's icon: {}", path.error());
    written.clear();
    return {};
  }
  written = *path;
  return written.string();
}

}  // namespace

base::Status GtkBackend::show_notification(const NotificationSpec& notification) {
  if (!session_bus_present()) return base::error("no session bus, so no notification service");
  desktop_notify::Notification call{options_.application_name,
                                    notification.title,
                                    notification.body,
                                    notification.sound,
                                    g_get_prgname() ? g_get_prgname() : "",
                                    program_icon_file(notification_icon_),
                                    false};
  // The service's verdict comes later, on this loop; a refusal can then only be logged.
  session_bus_.with_connection([this, call = std::move(call)](GDBusConnection* bus, const std::string& failure) {
    if (!bus) {
      log::warn(kTarget, "notification failed: {}", failure);
      return;
    }
    if (!notify_sender_) notify_sender_ = std::make_shared<desktop_notify::Sender>(bus);
    notify_sender_->send(call, [](base::Result<desktop_notify::Shown> shown) {
      if (!shown) log::warn(kTarget, "notification failed: {}", shown.error());
    });
  });
  return {};
}

}  // namespace quillmore::framework::gtk

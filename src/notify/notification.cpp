#include "notify/notification.h"

#include "framework/plugins/notification/plugin_notification.h"
#include "json/json.h"
#include "log/log.h"
#include "native/bundle.h"
#include "platform/macos/foundation.h"
#include "trace/record.h"

namespace quillmore::notify {

namespace {

namespace pm = platform::macos;

// The records keep the target of the page command that first posted them, so that log filters and
// readers of the log find them where they always were.
constexpr std::string_view kTarget = "quillmore_desktop_lib::commands";

bool post_to_notification_centre(std::string title, std::string body, bool sound,
                                 std::optional<std::string> sound_name, std::optional<std::string> open_path) {
  pm::NotificationContent content;
  content.title = std::move(title);
  content.body = std::move(body);
  if (sound) content.sound = sound_name.value_or("notification.wav");
  if (open_path) content.user_info = json::Json{{"quillmore", {{"path", std::move(*open_path)}}}};
  pm::NotificationRequest request{pm::uuid_string(), std::move(content)};
  pm::UNUserNotificationCenter::current().add_notification_request(std::move(request), on_notification_added);
  // The system's verdict arrives later, in on_notification_added.
  return true;
}

bool post_through_plugin(const framework::AppHandle& app, std::string title, std::string body, bool sound,
                         std::optional<std::string> sound_name) {
  framework::NotificationSpec spec{std::move(title), std::move(body), std::nullopt};
  if (sound) spec.sound = sound_name.value_or("notification");
  auto plugin = app.plugin<framework::NotificationPlugin>();
  auto shown = plugin ? plugin->show(spec) : base::Status(base::error("the notification plugin is not registered"));
  if (!shown) {
    log::warn(kTarget, "notification failed: {}", shown.error());
    return false;
  }
  return true;
}

}  // namespace

bool show_notification(const framework::AppHandle& app, std::string title, std::string body, bool sound,
                       std::optional<std::string> sound_name, std::optional<std::string> open_path) {
  if (native::is_app_bundle()) {
    return post_to_notification_centre(std::move(title), std::move(body), sound, std::move(sound_name),
                                       std::move(open_path));
  }
  // Outside a bundle clicks are not routed, so the open path has nowhere to go.
  return post_through_plugin(app, std::move(title), std::move(body), sound, std::move(sound_name));
}

void on_notification_added(const std::optional<pm::NSError>& error) {
  if (!error) return;
  log::warn(kTarget, "macOS refused the notification: {}", error->localized_description);
  trace::record_trace("shell", "post-failed", json::Json{{"error", error->localized_description}});
}

}  // namespace quillmore::notify

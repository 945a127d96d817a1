#include "commands/notify.h"

#include <fmt/format.h>

#include "framework/plugins/plugin_notification.h"
#include "json/json.h"
#include "log/log.h"
#include "macos/bundle.h"
#include "platform/macos/foundation.h"
#include "trace/record.h"
#include "trace/trace_file.h"

namespace quillmore::commands {

namespace {

namespace pm = platform::macos;

constexpr std::string_view kTarget = "quillmore_desktop_lib::commands";
constexpr std::size_t kMaxPathBytes = 300;
constexpr std::size_t kTitleChars = 80;
constexpr std::size_t kBodyChars = 240;
constexpr std::size_t kMaxMarkerId = 40;

bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

bool is_marker_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// A question the window cannot answer counts as no.
bool answer_or_false(const base::Result<bool>& answer) { return answer.ok() && answer.value(); }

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

bool is_notification_path(std::string_view url) {
  return !url.empty() && url.front() == '/' && !url.starts_with("//") && url.size() <= kMaxPathBytes;
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_utf8_continuation(text[i])) continue;
    if (chars == n) return fmt::format("{}…", text.substr(0, i));
    ++chars;
  }
  return std::string(text);
}

std::optional<std::string> trace_marker(std::string_view body) {
  const auto open = body.find("[nt:");
  if (open == std::string_view::npos) return std::nullopt;
  const auto id_begin = open + 4;
  const auto close = body.find(']', id_begin);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view id = body.substr(id_begin, close - id_begin);
  if (id.empty() || id.size() > kMaxMarkerId) return std::nullopt;
  for (char c : id) {
    if (!is_marker_char(c)) return std::nullopt;
  }
  return std::string(body.substr(open, close - open + 1));
}

bool show_notification(const framework::AppHandle& app, std::string title, std::string body, bool sound,
                       std::optional<std::string> sound_name, std::optional<std::string> open_path) {
  if (macos::is_app_bundle()) {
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

bool notify_command(const framework::AppHandle& app, std::string title, std::string body, std::optional<bool> force,
                    std::optional<bool> sound, std::optional<std::string> url) {
  const bool forced = force.value_or(false);
  const bool with_sound = sound.value_or(false);
  std::optional<std::string> path;
  if (url && is_notification_path(*url)) path = std::move(url);

  const auto main = app.get_window("main");
  const bool focused = main && answer_or_false(main->is_focused());
  const bool visible = main && answer_or_false(main->is_visible());

  // The marker is read from the whole body, before it is cut.
  std::optional<std::string> mark;
  const bool tracing = trace::tracing_on();
  if (tracing) mark = trace_marker(body);

  bool shown = false;
  if (!(focused && visible) || forced) {
    // Cut as plain text; the body is escaped only on its way to the desktop's service, so that the
    // cut never splits an entity and counts what the user reads.
    shown = show_notification(app, truncate_chars(title, kTitleChars), truncate_chars(body, kBodyChars), with_sound,
                              std::nullopt, std::move(path));
  }

  log::debug(kTarget, "notify: shown={} focused={} visible={} force={} sound={}", shown, focused, visible, forced,
             with_sound);
  if (tracing) {
    const bool minimized = main && answer_or_false(main->is_minimized());
    trace::record_trace("shell", "notify",
                        json::Json{{"shown", shown},
                                   {"focused", focused},
                                   {"visible", visible},
                                   {"minimized", minimized},
                                   {"force", forced},
                                   {"sound", with_sound},
                                   {"mark", mark ? json::Json(*mark) : json::Json(nullptr)}});
  }
  return shown;
}

}  // namespace quillmore::commands

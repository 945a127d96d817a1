#include "commands/notify.h"

#include <fmt/format.h>

#include "json/json.h"
#include "log/log.h"
#include "notify/notification.h"
#include "trace/record.h"
#include "trace/trace_file.h"

namespace quillmore::commands {

namespace {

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
    shown = notify::show_notification(app, truncate_chars(title, kTitleChars), truncate_chars(body, kBodyChars),
                                      with_sound, std::nullopt, std::move(path));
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

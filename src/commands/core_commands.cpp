#include "commands/core_commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "commands/args.h"
#include "commands/notify.h"
#include "config/platform.h"
#include "links/link_policy.h"
#include "log/log.h"
#include "permission/permission.h"
#include "push/push_view.h"
#include "state/app_state.h"
#include "trace/record.h"
#include "trace/trace_file.h"
#include "tray/tray.h"

namespace quillmore::commands {

namespace {

constexpr std::string_view kTarget = "quillmore_desktop_lib::commands";

json::Json or_null(const std::optional<std::uint32_t>& value) { return value ? json::Json(*value) : json::Json(nullptr); }

}  // namespace

json::OrderedJson app_info(const framework::AppHandle& app) {
  json::OrderedJson info = json::OrderedJson::object();
  info["version"] = app.package_info().version_text();
  // Commands come from a window, and windows exist only once setup has made the state.
  if (auto state = state::app_state(app)) {
    info["flavour"] = state->config.flavour;
    info["appUrl"] = state->config.app_url.href();
  }
  info["platform"] = config::platform_word();
  return info;
}

void trace_command(const framework::AppHandle&, framework::Invoke& invoke) {
  auto event = read_arg<std::string>(invoke, "event");
  if (!event) return;
  auto data = read_arg<json::Json>(invoke, "data");
  if (!data) return;
  // The size is measured only while tracing is on, from the one serialisation that makes the
  // line: an idle trace costs the page nothing.
  if (trace::tracing_on() && !event->empty() && event->size() <= kMaxTraceEvent) {
    trace::record_trace_within("page", *event, *data, kMaxTraceData);
  }
  invoke.responder.resolve(nullptr);
}

void notify(const framework::AppHandle& app, framework::Invoke& invoke) {
  auto title = read_arg<std::string>(invoke, "title");
  if (!title) return;
  auto body = read_arg<std::string>(invoke, "body");
  if (!body) return;
  auto force = read_arg<std::optional<bool>>(invoke, "force");
  if (!force) return;
  auto sound = read_arg<std::optional<bool>>(invoke, "sound");
  if (!sound) return;
  auto url = read_arg<std::optional<std::string>>(invoke, "url");
  if (!url) return;
  const bool shown = notify_command(app, std::move(*title), std::move(*body), *force, *sound, std::move(*url));
  invoke.responder.resolve(shown);
}

void app_info_command(const framework::AppHandle& app, framework::Invoke& invoke) {
  // The responder holds sorted objects; the order is kept as far as the answer's type allows.
  invoke.responder.resolve_ordered(app_info(app));
}

void set_badge(const framework::AppHandle& app, framework::Invoke& invoke) {
  auto count = read_arg<std::uint32_t>(invoke, "count");
  if (!count) return;
  auto needs_human = read_arg<std::optional<std::uint32_t>>(invoke, "needsHuman");
  if (!needs_human) return;
  auto waiting = read_arg<std::optional<std::uint32_t>>(invoke, "waiting");
  if (!waiting) return;

  trace::record_trace("shell", "badge",
                      json::Json{{"count", *count}, {"needsHuman", or_null(*needs_human)}, {"waiting", or_null(*waiting)}});
  std::optional<state::UnreadBreakdown> breakdown;
  if (*needs_human && *waiting) breakdown = state::UnreadBreakdown{**needs_human, **waiting};
  tray::set_counts(app, *count, breakdown);
  invoke.responder.resolve(nullptr);
}

void ipc_check(const framework::AppHandle&, framework::Invoke& invoke) {
  auto origin = read_arg<std::string>(invoke, "origin");
  if (!origin) return;
  log::info(kTarget, "IPC reachable from {}", *origin);
  invoke.responder.resolve(nullptr);
}

void open_external_command(const framework::AppHandle& app, framework::Invoke& invoke) {
  auto url = read_arg<std::string>(invoke, "url");
  if (!url) return;
  links::open_external(app, *url);
  invoke.responder.resolve(nullptr);
}

void window_focused(const framework::AppHandle& app, framework::Invoke& invoke) {
  bool focused = false;
  if (auto main = app.get_window("main")) {
    auto answer = main->is_focused();
    focused = answer.ok() && *answer;
  }
  invoke.responder.resolve(focused);
}

void push_registration(const framework::AppHandle& app, framework::Invoke& invoke) {
  std::string compact;
  push::write_push_view(push::push_registration_view(app), compact);
  // The view's keys reach the page in their fixed order.
  invoke.responder.resolve_ordered(json::OrderedJson::parse(compact, nullptr, /*allow_exceptions=*/false));
}

void enable_notifications_command(const framework::AppHandle& app, framework::Invoke& invoke) {
  permission::enable_notifications(app);
  invoke.responder.resolve(nullptr);
}

void notification_permission(const framework::AppHandle& app, framework::Invoke& invoke) {
  // The refresh answers later, on the main thread; the page hears of a change by the DOM event.
  permission::refresh_permission(app);
  invoke.responder.resolve(std::string(permission::permission_name(permission::current_permission(app))));
}

}  // namespace quillmore::commands

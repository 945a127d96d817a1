#include "links/deep_links.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/text.h"
#include "links/link_policy.h"
#include "links/page_bridge.h"
#include "log/log.h"
#include "state/app_state.h"
#include "trace/record.h"
#include "window/lifecycle.h"

namespace quillmore::links {

namespace {

constexpr std::string_view kTarget = "quillmore_desktop_lib::links";

// Senders whose conversations live in the inbox; any other sender's in the messenger.
constexpr std::array<std::string_view, 4> kInboxSenderPrefixes = {"v:", "wa:", "ig:", "bot:"};

// Hosts whose section route is the host followed by the link's path.
constexpr std::array<std::string_view, 7> kSectionHosts = {"inbox",     "start",   "customers", "messenger",
                                                           "questions", "chatbot", "support"};

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_route_safe(char c) {
  return is_ascii_alnum(c) || c == '-' || c == '.' || c == '/' || c == ':' || c == '_' || c == '~';
}

bool all_route_safe(std::string_view text) { return std::all_of(text.begin(), text.end(), is_route_safe); }

std::string_view trim_leading_slashes(std::string_view text) {
  while (text.starts_with('/')) text.remove_prefix(1);
  return text;
}

bool is_inbox_sender(const std::optional<std::string>& sender_id) {
  if (!sender_id) return true;
  return std::any_of(kInboxSenderPrefixes.begin(), kInboxSenderPrefixes.end(),
                     [&](std::string_view prefix) { return sender_id->starts_with(prefix); });
}

// The route of a click's `url` when it is a web address of the dashboard's own: its path and
// query, without the fragment.
std::optional<std::string> dashboard_route(const framework::AppHandle& app, const std::string& text) {
  auto url = url::Url::parse(text);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
  // A click handed over before setup has made the state has no dashboard to compare with.
  auto state = state::app_state(app);
  if (!state || !is_app_url(state->config, *url)) return std::nullopt;
  if (url->query()) return fmt::format("{}?{}", url->pathname(), *url->query());
  return url->pathname();
}

}  // namespace

void route_notification_click(const framework::AppHandle& app, state::NotificationClick click) {
  // The url may carry the user's data and the sender is a person: neither goes into the trace.
  trace::record_trace("shell", "notification.click",
                      json::Json{{"path", click.path ? json::Json(*click.path) : json::Json(nullptr)},
                                 {"convId", click.conv_id ? json::Json(*click.conv_id) : json::Json(nullptr)},
                                 {"url", click.url.has_value()}});
  if (click.path) {
    open_route(app, *click.path);
    return;
  }
  if (click.url) {
    if (auto route = dashboard_route(app, *click.url)) {
      open_route(app, *route);
      return;
    }
  }
  if (click.conv_id) {
    open_conversation(app, *click.conv_id, click.sender_id);
    return;
  }
  window::show_main_window(app);
}

bool is_conversation_id(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; });
}

void open_conversation(const framework::AppHandle& app, std::string_view conv_id,
                       const std::optional<std::string>& sender_id) {
  if (!is_conversation_id(conv_id)) {
    log::warn(kTarget, "open_conversation: refused {}", conv_id);
    return;
  }
  const std::string_view section = is_inbox_sender(sender_id) ? "inbox" : "messenger";
  const std::string route = fmt::format("/{}/{}", section, conv_id);
  const std::string call = fmt::format(
      "(typeof b.openConversation === 'function' ? b.openConversation({}, {}) : b.navigate({}))",
      json::encode_string(conv_id), sender_id ? json::encode_string(*sender_id) : std::string("null"),
      json::encode_string(route));
  call_page_bridge(app, call, route);
}

std::string default_settings_route() { return "/?settings=profile"; }

std::optional<std::string> deep_link_route(const url::Url& url) {
  const std::string host = url.has_host() ? base::ascii_lower(url.hostname()) : std::string();
  std::string path = url.pathname();
  while (path.ends_with('/')) path.pop_back();
  if (!all_route_safe(path)) return std::nullopt;

  std::string route;
  if (host.empty() || host == "home") {
    route = "/";
  } else if (std::find(kSectionHosts.begin(), kSectionHosts.end(), host) != kSectionHosts.end()) {
    route = fmt::format("/{}{}", host, path);
  } else if (host == "settings") {
    const std::string_view section = trim_leading_slashes(path);
    route = section.empty() ? default_settings_route() : fmt::format("/?settings={}", section);
  } else {
    return std::nullopt;
  }

  // A settings route carries its own query and takes none from the link.
  if (route.find('?') != std::string::npos || !url.query()) return route;
  const std::string& query = *url.query();
  if (all_route_safe(query) || query.find('=') != std::string::npos) route += "?" + query;
  return route;
}

void route_deep_link(const framework::AppHandle& app, const url::Url& url) {
  auto route = deep_link_route(url);
  if (!route) {
    log::warn(kTarget, "deep link ignored: {}", url.href());
    return;
  }
  log::info(kTarget, "deep link {} → {}", url.href(), *route);
  open_route(app, *route);
}

void on_deep_link_urls(const framework::AppHandle& app, const json::Json& payload) {
  if (!payload.is_array()) return;
  std::vector<url::Url> urls;
  for (const auto& item : payload) {
    if (!item.is_string()) return;
    auto url = url::Url::parse(item.get<std::string>());
    if (!url) return;
    urls.push_back(std::move(*url));
  }
  for (const auto& url : urls) route_deep_link(app, url);
}

void on_notification_click(const framework::AppHandle& app, state::NotificationClick click) {
  // The delegate may call from any thread; route_notification_click belongs on the main one. A
  // refused post means the loop is gone, and the click with it.
  (void)app.run_on_main_thread(
      [app, click = std::move(click)]() mutable { route_notification_click(app, std::move(click)); });
}

}  // namespace quillmore::links

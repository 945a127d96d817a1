#pragma once
// Outside requests turned into places inside the dashboard: clicks on native notifications, and
// deep links under the scheme `quillmore`, whose host names a section of the dashboard. Every route
// found here ends in the page bridge, which also brings the main window forward. Log records carry
// the target quillmore_desktop_lib::links.

#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "json/json.h"
#include "state/notification_click.h"
#include "url/url.h"

namespace quillmore::links {

// Routes a click by the first of its fields that leads somewhere: `path` (even an empty one, which
// the page bridge then refuses), a `url` of the dashboard's own, `convId`; else only the main
// window. Traced as `notification.click`. Any thread.
void route_notification_click(const framework::AppHandle& app, state::NotificationClick click);

// One or more ASCII letters, digits, "-" or "_".
bool is_conversation_id(std::string_view id);

// Opens the conversation through the page's `openConversation` (or `navigate` to its route) in the
// section `sender_id` chooses: `inbox` when it is absent or has an inbox prefix, else `messenger`.
// An identifier that is not a conversation identifier is refused with a warning.
void open_conversation(const framework::AppHandle& app, std::string_view conv_id,
                       const std::optional<std::string>& sender_id);

// The in-app route a deep link names, or nothing when the link is to be ignored. The scheme is not
// looked at: callers decide what counts as a deep link.
std::optional<std::string> deep_link_route(const url::Url& url);

// Leads the dashboard to the section a deep link names, or logs that the link is ignored.
void route_deep_link(const framework::AppHandle& app, const url::Url& url);

// "/?settings=profile".
std::string default_settings_route();

// The deep-link plugin's open-URL event: a JSON array of absolute URL texts, routed in order. A
// payload of any other shape, or with one text that is not a URL, is dropped whole.
void on_deep_link_urls(const framework::AppHandle& app, const json::Json& payload);

// The click callback kept in native::click_handler: called on any thread, it posts the routing of
// the click to the main thread and returns at once. A refused post drops the click.
void on_notification_click(const framework::AppHandle& app, state::NotificationClick click);

}  // namespace quillmore::links

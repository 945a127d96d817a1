#pragma once
// Deep links under the scheme `quillmore`, and the routing of notification clicks.

#include "framework/app.h"
#include "json/json.h"
#include "state/notification_click.h"
#include "url/url.h"

namespace quillmore::links {

// Leads the dashboard to the section a deep link names.
void route_deep_link(const framework::AppHandle& app, const url::Url& url);

// The deep-link plugin's open-URL event: a JSON array of URL texts.
void on_deep_link_urls(const framework::AppHandle& app, const json::Json& payload);

// The click callback kept in CLICK_HANDLER.
void on_notification_click(const framework::AppHandle& app, state::NotificationClick click);

}  // namespace quillmore::links

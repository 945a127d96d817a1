#include "links/deep_links.h"

namespace quillmore::links {

void route_deep_link(const framework::AppHandle&, const url::Url&) {
  // filled in with deep links
}

void on_deep_link_urls(const framework::AppHandle&, const json::Json&) {
  // filled in with deep links
}

void on_notification_click(const framework::AppHandle&, state::NotificationClick) {
  // filled in with notification-click routing
}

}  // namespace quillmore::links

#pragma once
// A click on a notification, as read from its user information: made by the notification side,
// routed by the link side, so it lives with the other shared types.

#include <optional>
#include <string>

namespace quillmore::state {

struct NotificationClick {
  std::optional<std::string> path;
  std::optional<std::string> conv_id;
  std::optional<std::string> sender_id;
  std::optional<std::string> url;
  friend bool operator==(const NotificationClick&, const NotificationClick&) = default;
};

}  // namespace quillmore::state

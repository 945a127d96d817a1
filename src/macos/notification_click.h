#pragma once
// A click on a notification, as read from its user information, and the process-wide cell of the
// callback that routes it.

#include <functional>
#include <optional>
#include <string>

#include "state/once_cell.h"

namespace quillmore::macos {

struct NotificationClick {
  std::optional<std::string> path;
  std::optional<std::string> conv_id;
  std::optional<std::string> sender_id;
  std::optional<std::string> url;
  friend bool operator==(const NotificationClick&, const NotificationClick&) = default;
};

using ClickHandler = std::function<void(NotificationClick)>;

// CLICK_HANDLER: set by setup, only when running as an application bundle; never cleared.
extern state::OnceCell<ClickHandler> click_handler;

}  // namespace quillmore::macos

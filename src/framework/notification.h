#pragma once
// A desktop notification as the notification plugin shows it (outside an application bundle).

#include <optional>
#include <string>

namespace quillmore::framework {

struct NotificationSpec {
  std::string title;
  std::string body;
  std::optional<std::string> sound;  // a sound name ("notification"); none: silent
};

}  // namespace quillmore::framework

#pragma once
// The body of the page command `notify`.

#include <optional>
#include <string>

#include "framework/app.h"

namespace quillmore::commands {

// Decides whether the page's notification is needed, posts it, and answers whether it was shown.
// An absent `force` or `sound` counts as false.
bool notify_command(const framework::AppHandle& app, std::string title, std::string body, std::optional<bool> force,
                    std::optional<bool> sound, std::optional<std::string> url);

}  // namespace quillmore::commands

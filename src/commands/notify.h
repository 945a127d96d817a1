#pragma once
// The page command `notify`, which posts through notify::show_notification. Log records carry the
// target quillmore_desktop_lib::commands.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"

namespace quillmore::commands {

// Decides whether the page's notification is needed (not while the user looks at the dashboard,
// unless `force`), posts it with the in-app path `url` when that is one, logs and traces the
// decision, and answers whether it was shown. An absent `force` or `sound` counts as false.
bool notify_command(const framework::AppHandle& app, std::string title, std::string body, std::optional<bool> force,
                    std::optional<bool> sound, std::optional<std::string> url);

// Whether `url` may travel with a notification: not empty, begins with "/" but not "//", and is
// at most 300 bytes long.
bool is_notification_path(std::string_view url);

// At most `n` characters (Unicode scalar values, not bytes) of `text`, followed by "…" when
// characters were cut.
std::string truncate_chars(std::string_view text, std::size_t n);

// The body's "[nt:ID]" marker, brackets included: only the first "[nt:" counts, and its
// identifier must be 1 to 40 ASCII letters, digits or "-".
std::optional<std::string> trace_marker(std::string_view body);

}  // namespace quillmore::commands

#pragma once
// The logging facade. A record has a level, a target (the module path of its origin, such as
// "quillmore_desktop_lib::push") and a text with "{}" placeholders. A record that the filter drops
// is not formatted at all.

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillmore::log {

enum class Level { error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

// Installs the process-wide logger: the filter from QUILLMORE_LOG (default
// "info,quillmore=debug"), colour from QUILLMORE_LOG_STYLE ("always", "never", else only when
// standard error is a terminal); records go to standard error, one line each:
//   2026-12-17T04:45:53.123Z INFO  quillmore_desktop_lib: text
// (UTC time stamp from base::clock(), level, target, text). Until a logger is installed every
// record is dropped.
void init_from_env();

// Installs the logger with an explicit filter and style (nullopt: as if the variable were unset),
// replacing any earlier one. The filter is "LEVEL" and "TARGET_PREFIX=LEVEL" directives separated
// by commas (see log/filter.h); unparsable directives are reported on standard error and ignored.
void init(std::optional<std::string> filter, std::optional<std::string> style);

// Whether a record of this level and target passes the filter. Cheap and safe from any thread.
bool enabled(Level level, std::string_view target);

// Writes an already formatted record (the filter is not consulted again).
void write(Level level, std::string_view target, std::string_view text);

template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level, target)) return;
  write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::trace, target, format, std::forward<Args>(args)...);
}

}  // namespace quillmore::log

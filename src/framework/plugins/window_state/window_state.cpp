/*
 * Converts between a JSON object keyed by window label and a map of saved geometries. Loading
 * never fails: an unreadable, malformed or non-object file gives an empty map with a warning, and
 * each entry is checked on its own. Saving writes every entry through an atomic file replacement.
 */
#include "framework/plugins/window_state/window_state.h"

#include "base/file.h"
#include "framework/atomic_file.h"
#include "json/json.h"
#include "log/log.h"

#include <limits>
#include <optional>

namespace quillmore::framework::plugins {
namespace {

constexpr std::string_view log_target = "quillmore_framework::plugins::window_state";

std::optional<int> read_int(const json::Json& entry, const char* key) {
  auto found = entry.find(key);
  // Non-integers are rejected, so 10.5 or "10" makes the field, and so the entry, unreadable.
  if (found == entry.end() || !found->is_number_integer()) return std::nullopt;
  // Unsigned and signed values are range-checked separately, so 3000000000 gives nullopt instead
  // of wrapping to a negative int.
  if (found->is_number_unsigned()) {
    auto value = found->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
    return static_cast<int>(value);
  }
  auto value = found->get<std::int64_t>();
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<bool> read_bool(const json::Json& entry, const char* key) {
  auto found = entry.find(key);
  if (found == entry.end() || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

std::optional<WindowGeometry> read_geometry(const json::Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto x = read_int(entry, "x");
  auto y = read_int(entry, "y");
  auto width = read_int(entry, "width");
  auto height = read_int(entry, "height");
  auto maximized = read_bool(entry, "maximized");
  auto fullscreen = read_bool(entry, "fullscreen");
  // All six fields are required; an entry missing only "fullscreen" is still dropped whole.
  if (!x || !y || !width || !height || !maximized || !fullscreen) return std::nullopt;
  // A window restored to no size at all could not be seen or grabbed again.
  if (*width <= 0 || *height <= 0) return std::nullopt;
  return WindowGeometry{*x, *y, *width, *height, *maximized, *fullscreen};
}

}  // namespace

std::map<std::string, WindowGeometry> load_window_state(const std::filesystem::path& file) {
  std::map<std::string, WindowGeometry> windows;
  auto text = base::read_file_if_present(file);
  if (!text) {
    log::warn(log_target, "window state not restored: {}", text.error());
    return windows;
  }
  // No file yet, as on a first run, gives an empty map without a warning.
  if (!text->has_value()) return windows;
  auto parsed = json::parse_outside_text(**text);
  if (!parsed) {
    log::warn(log_target, "window state not restored: {} is {}", file.string(), parsed.error());
    return windows;
  }
  const json::Json& content = *parsed;
  if (!content.is_object()) {
    log::warn(log_target, "window state not restored: {} is not a JSON object", file.string());
    return windows;
  }
  // One bad entry is skipped with a warning while the other windows are still restored.
  for (const auto& [label, entry] : content.items()) {
    if (auto geometry = read_geometry(entry)) {
      windows.emplace(label, *geometry);
    } else {
      log::warn(log_target, "saved geometry of window {} skipped: incomplete", label);
    }
  }
  return windows;
}

base::Status save_window_state(const std::filesystem::path& file, const std::map<std::string, WindowGeometry>& windows) {
  json::Json content = json::Json::object();
  // The map is ordered, so the file lists windows sorted by label.
  for (const auto& [label, geometry] : windows) {
    content[label] = {
        {"x", geometry.x},
        {"y", geometry.y},
        {"width", geometry.width},
        {"height", geometry.height},
        {"maximized", geometry.maximized},
        {"fullscreen", geometry.fullscreen},
    };
  }
  // Invalid UTF-8 in a label is replaced instead of making the dump fail.
  std::string text = content.dump(2, ' ', false, json::Json::error_handler_t::replace);
  text += '\n';
  return write_file_atomically(file, text);
}

}  // namespace quillmore::framework::plugins

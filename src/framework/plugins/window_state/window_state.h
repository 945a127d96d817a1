#pragma once
// Window geometry that outlives the process: the window-state plugin saves the geometry of every
// window on the way out and gives each window its saved geometry back when it is created again.
// Visibility and decorations are never saved, so a window saved while hidden does not reopen
// hidden and cannot override a launch that asks for a hidden start.

#include "base/result.h"

#include <filesystem>
#include <map>
#include <string>

namespace quillmore::framework::plugins {

// Outer position and inner size in logical pixels.
struct WindowGeometry {
  int x = 0, y = 0;
  int width = 0, height = 0;
  bool maximized = false, fullscreen = false;

  bool operator==(const WindowGeometry&) const = default;
};

// Which parts of a saved geometry are given back to a window.
enum class StateFlags : unsigned {
  none = 0,
  size = 1u << 0,
  position = 1u << 1,
  maximized = 1u << 2,
  fullscreen = 1u << 3,
  all = size | position | maximized | fullscreen,
};

constexpr StateFlags operator|(StateFlags a, StateFlags b) {
  return static_cast<StateFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr StateFlags operator&(StateFlags a, StateFlags b) {
  return static_cast<StateFlags>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}
constexpr bool has_flag(StateFlags set, StateFlags flag) { return (set & flag) == flag && flag != StateFlags::none; }

// The file name the shell uses, in the application's data folder.
inline constexpr const char* window_state_file_name = ".window-state.json";

// The saved geometry of each window, by window label. A missing file gives an empty map; so does a
// file that is not a JSON object (logged, and left on disk until the next save replaces it). An
// entry that is not a complete geometry with a positive size is skipped, the others still count.
std::map<std::string, WindowGeometry> load_window_state(const std::filesystem::path& file);

// Writes the whole map to `file` atomically (missing folders are created with mode 0700).
base::Status save_window_state(const std::filesystem::path& file, const std::map<std::string, WindowGeometry>& windows);

}  // namespace quillmore::framework::plugins

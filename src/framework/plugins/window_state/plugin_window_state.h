#pragma once
// Saves the geometry of every window when the application exits and restores it when a window of
// the same label is built again. Visibility is never saved or restored.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "framework/app.h"
#include "framework/plugin.h"

namespace quillmore::framework {

// What to restore, as a bit set.
enum WindowStateFlags : unsigned {
  kStateSize = 1u << 0,
  kStatePosition = 1u << 1,
  kStateMaximized = 1u << 2,
  kStateFullscreen = 1u << 3,
  kStateAll = kStateSize | kStatePosition | kStateMaximized | kStateFullscreen,
};

struct WindowStateOptions {
  std::string filename = ".window-state.json";  // in the application data folder
  unsigned flags = kStateAll;
};

class WindowStatePlugin final : public Plugin {
 public:
  explicit WindowStatePlugin(WindowStateOptions options = {});

  std::string_view name() const override { return "window-state"; }
  json::Json options() const override;
  base::Status initialize(const AppHandle& app) override;
  void on_window_created(const Window& window) override;
  void on_window_event(const Window& window, const WindowEvent& event) override;
  void on_exit(const AppHandle& app) override;

  const WindowStateOptions& settings() const { return options_; }
  // Writes the geometry of every open window (and keeps that of windows closed earlier).
  base::Status save(const AppHandle& app);

 private:
  WindowStateOptions options_;
  WeakAppHandle app_;  // for the monitors connected now
  std::filesystem::path file_;
  std::mutex mutex_;
  std::map<std::string, Geometry> known_;  // by label
};

}  // namespace quillmore::framework

#pragma once
// AppState: the shell's one piece of shared, mutable state. setup_app creates it and registers it
// with the framework; every other module fetches it through the application handle, from whatever
// thread it runs on. Every field but `config` (never changed) and `page_ready` (atomic) has a mutex
// of its own; hold one at a time (refresh_tray alone holds tray_menu, then permission_item).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/guarded.h"
#include "config/flavour.h"
#include "framework/app.h"
#include "state/permission_state.h"
#include "state/push_state.h"

namespace quillmore::state {

// The unread counts broken down: customers who want a person, conversations waiting for a reply.
struct UnreadBreakdown {
  std::uint32_t needs_human = 0;
  std::uint32_t waiting = 0;
  friend bool operator==(const UnreadBreakdown&, const UnreadBreakdown&) = default;
};

// The status-item menu's `notifications_off` item, and whether it sits in the menu now.
struct PermissionItem {
  framework::MenuItem item;
  bool in_menu = false;
};

struct AppState {
  explicit AppState(config::Flavour flavour) : config(std::move(flavour)) {}

  const config::Flavour config;
  base::Guarded<std::uint32_t> unread_count{0};
  base::Guarded<std::optional<UnreadBreakdown>> unread_breakdown;
  base::Guarded<std::optional<framework::TrayIcon>> tray_icon;
  base::Guarded<std::vector<framework::MenuItem>> count_items;
  base::Guarded<std::vector<framework::MenuItem>> autostart_items;
  // A download's URL text to its destination, while it runs.
  base::Guarded<std::unordered_map<std::string, std::filesystem::path>> downloads;
  base::Guarded<double> zoom_factor{1.0};
  base::Guarded<PermissionState> permission_state{PermissionState::unknown};
  base::Guarded<std::optional<framework::Menu>> tray_menu;
  base::Guarded<std::optional<PermissionItem>> permission_item;
  base::Guarded<PushState> push_state{Unavailable{}};
  // The navigation script waiting for the dashboard page to be ready; a newer one replaces it.
  base::Guarded<std::optional<std::string>> pending_script;
  // A page of the dashboard's own origins has finished loading; never set back.
  std::atomic<bool> page_ready{false};
};

// Registers the state for the application's life; false (and `state` dropped) when one is there.
bool register_app_state(const framework::AppHandle& app, std::shared_ptr<AppState> state);

// The registered state, or null before setup has registered it (a second launch handed over that
// early finds nothing and must cope; nothing ends the process here).
std::shared_ptr<AppState> app_state(const framework::AppHandle& app);

}  // namespace quillmore::state

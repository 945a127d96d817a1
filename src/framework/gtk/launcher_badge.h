#pragma once
// The launcher badge: the count that docks and launchers show on the program's icon, announced
// with the com.canonical.Unity.LauncherEntry signal on the session bus.
//
// A page may change its count as often as it likes; the badge announces only the latest count,
// once per turn of the main loop, so that a burst of changes is one signal and not a burst of
// signals on the connection that the status item shares.

#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "framework/gtk/session_bus.h"

namespace quillmore::framework::gtk {

class LauncherBadge {
 public:
  // `bus` outlives the badge.
  LauncherBadge(SessionBus& bus, std::string desktop_entry);
  LauncherBadge(const LauncherBadge&) = delete;
  LauncherBadge& operator=(const LauncherBadge&) = delete;
  ~LauncherBadge();

  // Main thread. The count to show (none: no badge); announced at the main loop's next turn.
  void set(std::optional<std::int64_t> count);

 private:
  static gboolean on_turn(gpointer self);
  void announce(GDBusConnection* bus);

  SessionBus& bus_;
  std::string app_uri_;
  std::optional<std::int64_t> latest_;
  guint pending_ = 0;  // the main-loop source that announces latest_
};

}  // namespace quillmore::framework::gtk

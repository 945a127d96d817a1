#pragma once
// The status item with its menu and the unread counts.

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "framework/app.h"
#include "state/app_state.h"

namespace quillmore::tray {

// Builds the status item "main" with its icon, tooltip and menu, and keeps its handles in
// AppState. Any failure is setup's failure.
base::Status build_tray(const framework::AppHandle& app);

// The only writer of the unread counts: stores the total and the breakdown (or none).
void set_counts(const framework::AppHandle& app, std::uint32_t count, std::optional<state::UnreadBreakdown> breakdown);

// Redraws everything that shows the counts or the permission warning: the count items, the
// permission item, the pills, the tooltip and the dock badge. Any thread; never fails.
void refresh_tray(const framework::AppHandle& app);

// The sentence of the count items and the tooltip.
std::string status_sentence(std::uint32_t count, std::optional<state::UnreadBreakdown> breakdown);

}  // namespace quillmore::tray

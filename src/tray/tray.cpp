#include "tray/tray.h"

namespace quillmore::tray {

base::Status build_tray(const framework::AppHandle&) {
  // filled in with the status item
  return {};
}

void set_counts(const framework::AppHandle& app, std::uint32_t count, std::optional<state::UnreadBreakdown> breakdown) {
  auto state = state::app_state(app);
  if (!state) return;
  state->unread_count.set(count);
  state->unread_breakdown.set(breakdown);
  // redrawing the status item and the dock badge comes with the status item
}

void refresh_tray(const framework::AppHandle&) {
  // filled in with the status item
}

std::string status_sentence(std::uint32_t, std::optional<state::UnreadBreakdown>) {
  // filled in with the status item
  return "No one is waiting for you";
}

}  // namespace quillmore::tray

#include "tray/tray.h"

#include <fmt/format.h>

#include <functional>
#include <vector>

#include "autostart/autostart_item.h"
#include "config/app_context.h"
#include "tray/permission_item.h"
#include "tray/pills.h"
#include "tray/status_icon.h"

namespace quillmore::tray {

namespace {

base::Result<framework::MenuItem> item(const framework::AppHandle& app, std::string id, std::string text,
                                       bool enabled = true) {
  return framework::MenuItemBuilder(std::move(id), std::move(text)).enabled(enabled).build(app);
}

std::string tooltip(const std::string& name, std::uint32_t count, const std::optional<state::UnreadBreakdown>& breakdown,
                    bool notifications_off) {
  std::string text = count > 0 ? fmt::format("{} · {}", name, status_sentence(count, breakdown)) : name;
  if (notifications_off) text += " · Notifications are off";
  return text;
}

// The redraw itself, on the main thread: the item and menu operations below then run in place,
// and nothing holds tray_menu and permission_item while waiting for the main thread.
void redraw(const framework::AppHandle& app) {
  auto state = state::app_state(app);
  if (!state) return;
  const std::uint32_t count = state->unread_count.get();
  const std::optional<state::UnreadBreakdown> breakdown = state->unread_breakdown.get();
  const std::string name = config::product_name(app);
  const std::string sentence = status_sentence(count, breakdown);

  {
    auto items = state->count_items.lock();
    for (const auto& entry : *items) {
      (void)entry.set_text(sentence);
      (void)entry.set_enabled(count > 0);
    }
  }

  const std::optional<std::string> warning = permission_item_text(state->permission_state.get());
  const bool notifications_off = warning.has_value();
  {
    auto menu = state->tray_menu.lock();
    auto permission_item = state->permission_item.lock();
    if (*menu && *permission_item) place_permission_item(**menu, **permission_item, warning);
  }

  if (std::optional<framework::TrayIcon> tray = state->tray_icon.get()) {
    const std::uint32_t first = breakdown ? breakdown->needs_human : count;
    const std::uint32_t second = breakdown ? breakdown->waiting : 0;
    (void)app.run_on_main_thread([app, tray = *tray, first, second, notifications_off] {
      draw_count_pills(app, tray, first, second, notifications_off);
    });
    (void)tray->set_tooltip(tooltip(name, count, breakdown, notifications_off));
  }

  if (auto main = app.get_window("main")) {
    (void)main->set_badge_count(count > 0 ? std::optional<std::int64_t>(count) : std::nullopt);
  }
}

}  // namespace

base::Status build_tray(const framework::AppHandle& app) {
  auto state = state::app_state(app);
  if (!state) return base::error("the shell's state is not registered");
  const std::string name = config::product_name(app);

  // In menu order; the count item and the check item join their AppState lists as soon as built.
  using Build = std::function<base::Result<framework::MenuItem>()>;
  const std::vector<Build> builds = {
      [&] { return item(app, "open_main", fmt::format("Open {}", name)); },
      [&] {
        auto built = item(app, "tray_count", status_sentence(0, std::nullopt), false);
        if (built) state->count_items.lock()->push_back(*built);
        return built;
      },
      [&] { return framework::separator(app); },
      [&] { return item(app, "go_inbox", "Inbox"); },
      [&] { return item(app, "go_team", "Team"); },
      [&] { return item(app, "settings", "Settings…"); },
      [&] { return framework::separator(app); },
      [&] {
        auto built = autostart::autostart_menu_item(app);
        if (built) state->autostart_items.lock()->push_back(*built);
        return built;
      },
      [&] { return item(app, "check_updates", "Check for Updates…"); },
      [&] { return framework::separator(app); },
      [&] { return item(app, "quit", fmt::format("Quit {}", name)); },
  };
  std::vector<framework::MenuItem> entries;
  for (const auto& build : builds) {
    auto built = build();
    if (!built) return base::error(built.error());
    entries.push_back(*built);
  }

  auto menu = framework::MenuBuilder().items(entries).build(app);
  if (!menu) return base::error(menu.error());

  auto permission_item = item(app, "notifications_off", "Notifications are off");
  if (!permission_item) return base::error(permission_item.error());
  state->permission_item.set(state::PermissionItem{*permission_item, false});
  state->tray_menu.set(*menu);

  const base::Blob& png = embedded::tray_icon_png();
  auto icon = framework::Image::from_png(std::vector<std::uint8_t>(png.data, png.data + png.size));
  if (!icon) return base::error(icon.error());
  auto tray =
      framework::TrayIconBuilder("main").icon(*icon).icon_as_template(true).tooltip(name).menu(*menu).build(app);
  if (!tray) return base::error(tray.error());
  state->tray_icon.set(*tray);
  return {};
}

void set_counts(const framework::AppHandle& app, std::uint32_t count, std::optional<state::UnreadBreakdown> breakdown) {
  auto state = state::app_state(app);
  if (!state) return;
  state->unread_count.set(count);
  state->unread_breakdown.set(breakdown);
  refresh_tray(app);
}

void refresh_tray(const framework::AppHandle& app) {
  if (app.is_main_thread()) {
    redraw(app);
    return;
  }
  // A failed post means the loop has ended: there is nothing left to show the counts on.
  (void)app.run_on_main_thread([app] { redraw(app); });
}

}  // namespace quillmore::tray

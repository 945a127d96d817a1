// The headless backend's windows: records of what the application asked of them.

#include <fmt/format.h>

#include "framework/headless/backend.h"

namespace quillmore::framework::headless {

namespace {
base::Error no_window(WindowId id) { return base::error(fmt::format("no window {}", id)); }
}  // namespace

base::Status HeadlessBackend::create_window(WindowId id, const WindowSpec& spec, const url::Url& start_url) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("create_window")) return *e;
  WindowRecord record;
  record.id = id;
  record.spec = spec;
  record.start_url = start_url;
  record.url = start_url;
  record.title = spec.title;
  record.visible = spec.visible;
  record.geometry.size = spec.inner_size.value_or(Size{800, 600});
  windows_.emplace(id, std::move(record));
  return {};
}

base::Status HeadlessBackend::destroy_window(WindowId id) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("destroy_window")) return *e;
  auto* w = live_window_locked(id);
  if (!w) return no_window(id);
  w->destroyed = true;
  w->visible = false;
  w->focused = false;
  return {};
}

#define HEADLESS_WINDOW_OP(name, body)               \
  base::Status HeadlessBackend::name(WindowId id) {  \
    std::lock_guard lock(mutex_);                    \
    if (auto e = injected_locked(#name)) return *e;  \
    auto* w = live_window_locked(id);                \
    if (!w) return no_window(id);                    \
    body;                                            \
    return {};                                       \
  }

HEADLESS_WINDOW_OP(show_window, (++w->shows, w->visible = true))
HEADLESS_WINDOW_OP(hide_window, (++w->hides, w->visible = false, w->focused = false))
HEADLESS_WINDOW_OP(minimize_window, (++w->minimizes, w->minimized = true, w->focused = false))
HEADLESS_WINDOW_OP(unminimize_window, (++w->unminimizes, w->minimized = false))
HEADLESS_WINDOW_OP(reload, (++w->reloads))
HEADLESS_WINDOW_OP(print, (++w->prints))

#undef HEADLESS_WINDOW_OP

base::Status HeadlessBackend::focus_window(WindowId id) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("focus_window")) return *e;
  auto* w = live_window_locked(id);
  if (!w) return no_window(id);
  for (auto& [other_id, other] : windows_) other.focused = false;
  ++w->focuses;
  w->focused = true;
  return {};
}

base::Result<bool> HeadlessBackend::window_is_focused(WindowId id) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("window_is_focused")) return *e;
  auto* w = live_window_locked(id);
  if (!w) return no_window(id);
  return w->focused;
}

base::Result<bool> HeadlessBackend::window_is_visible(WindowId id) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("window_is_visible")) return *e;
  auto* w = live_window_locked(id);
  if (!w) return no_window(id);
  return w->visible;
}

base::Result<bool> HeadlessBackend::window_is_minimized(WindowId id) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("window_is_minimized")) return *e;
  auto* w = live_window_locked(id);
  if (!w) return no_window(id);
  return w->minimized;
}

base::Result<url::Url> HeadlessBackend::window_url(WindowId id) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("window_url")) return *e;
  auto* w = live_window_locked(id);
  if (!w) return no_window(id);
  return w->url.value_or(w->start_url);
}

base::Status HeadlessBackend::set_window_title(WindowId id, const std::string& title) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("set_window_title")) return *e;
  auto* w = live_window_locked(id);
  if (!w) return no_window(id);
  w->title = title;
  return {};
}

base::Result<Geometry> HeadlessBackend::window_geometry(WindowId id) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("window_geometry")) return *e;
  auto* w = live_window_locked(id);
  if (!w) return no_window(id);
  return w->geometry;
}

base::Status HeadlessBackend::set_window_geometry(WindowId id, const Geometry& geometry) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("set_window_geometry")) return *e;
  auto* w = live_window_locked(id);
  if (!w) return no_window(id);
  w->geometry = geometry;
  return {};
}

base::Result<std::vector<Monitor>> HeadlessBackend::monitors() {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("monitors")) return *e;
  return monitors_;
}

base::Status HeadlessBackend::set_window_maximized(WindowId id, bool maximized) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("set_window_maximized")) return *e;
  auto* w = live_window_locked(id);
  if (!w) return no_window(id);
  w->geometry.maximized = maximized;
  return {};
}

base::Status HeadlessBackend::set_window_fullscreen(WindowId id, bool fullscreen) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("set_window_fullscreen")) return *e;
  auto* w = live_window_locked(id);
  if (!w) return no_window(id);
  w->geometry.fullscreen = fullscreen;
  return {};
}

base::Status HeadlessBackend::eval(WindowId id, const std::string& script) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("eval")) return *e;
  auto* w = live_window_locked(id);
  if (!w) return no_window(id);
  w->evaluated.push_back(script);
  return {};
}

base::Status HeadlessBackend::set_zoom(WindowId id, double factor) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("set_zoom")) return *e;
  auto* w = live_window_locked(id);
  if (!w) return no_window(id);
  w->zoom = factor;
  return {};
}

base::Status HeadlessBackend::set_badge_count(WindowId id, std::optional<std::int64_t> count) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("set_badge_count")) return *e;
  auto* w = live_window_locked(id);
  if (!w) return no_window(id);
  w->badge = count;
  return {};
}

base::Status HeadlessBackend::set_titlebar_accessory(WindowId id, const std::optional<TitlebarAccessorySpec>& accessory) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("set_titlebar_accessory")) return *e;
  auto* w = live_window_locked(id);
  if (!w) return no_window(id);
  w->titlebar_accessory = accessory;
  ++w->titlebar_accessory_sets;
  return {};
}

}  // namespace quillmore::framework::headless

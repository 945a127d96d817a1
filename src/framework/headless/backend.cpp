#include "framework/headless/backend.h"

#include <fmt/format.h>

#include <algorithm>

namespace quillmore::framework::headless {

namespace {
base::Error no_window(WindowId id) { return base::error(fmt::format("no window {}", id)); }
}  // namespace

HeadlessBackend::HeadlessBackend() = default;

HeadlessBackend::~HeadlessBackend() = default;

std::optional<base::Error> HeadlessBackend::injected_locked(std::string_view op) const {
  auto it = failures_.find(op);
  if (it == failures_.end()) return std::nullopt;
  return base::error(it->second);
}

WindowRecord* HeadlessBackend::live_window_locked(WindowId id) {
  auto it = windows_.find(id);
  if (it == windows_.end() || it->second.destroyed) return nullptr;
  return &it->second;
}

// --- the loop --------------------------------------------------------------------------------------

base::Status HeadlessBackend::init(BackendEvents& events) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("init")) return *e;
  events_ = &events;
  main_thread_ = std::this_thread::get_id();
  return {};
}

bool HeadlessBackend::is_main_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == main_thread_;
}

bool HeadlessBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (loop_ended_) return false;
    queue_.push_back(std::move(task));
  }
  activity_.notify_all();
  return true;
}

std::optional<int> HeadlessBackend::run(std::function<void()> on_ready) {
  on_ready();
  return std::nullopt;
}

void HeadlessBackend::quit(int code) {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    if (!exit_code_) exit_code_ = code;
    loop_ended_ = true;
    dropped.swap(queue_);
  }
  activity_.notify_all();
}

void HeadlessBackend::end_process(int code) {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    if (!process_end_code_) process_end_code_ = code;
    loop_ended_ = true;
    dropped.swap(queue_);
  }
  activity_.notify_all();
}

void HeadlessBackend::restart(const std::vector<std::string>& args) {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    restarts_.push_back(args);
    loop_ended_ = true;
    dropped.swap(queue_);
  }
  activity_.notify_all();
}

std::vector<std::string> HeadlessBackend::launch_urls() {
  std::lock_guard lock(mutex_);
  return launch_urls_;
}

// --- the application -------------------------------------------------------------------------------

base::Status HeadlessBackend::show_app() {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("show_app")) return *e;
  ++app_shows_;
  for (WindowId id : hidden_by_app_) {
    if (auto* w = live_window_locked(id)) w->visible = true;
  }
  hidden_by_app_.clear();
  return {};
}

base::Status HeadlessBackend::hide_app() {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("hide_app")) return *e;
  ++app_hides_;
  for (auto& [id, w] : windows_) {
    if (!w.destroyed && w.visible) {
      w.visible = false;
      w.focused = false;
      hidden_by_app_.push_back(id);
    }
  }
  return {};
}

// --- windows ---------------------------------------------------------------------------------------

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

// --- menus -----------------------------------------------------------------------------------------
// The framework keeps the menus and status items; here they can only fail, as a desktop may.

#define HEADLESS_MODEL_OP(signature, name)          \
  base::Status HeadlessBackend::signature {         \
    std::lock_guard lock(mutex_);                   \
    if (auto e = injected_locked(#name)) return *e; \
    return {};                                      \
  }

HEADLESS_MODEL_OP(create_menu_item(MenuItemId, const MenuItemSpec&), create_menu_item)
HEADLESS_MODEL_OP(create_menu(MenuId, const std::vector<MenuItemId>&), create_menu)
HEADLESS_MODEL_OP(menu_insert(MenuId, MenuItemId, std::size_t), menu_insert)
HEADLESS_MODEL_OP(menu_remove(MenuId, MenuItemId), menu_remove)
HEADLESS_MODEL_OP(menu_item_set_text(MenuItemId, const std::string&), menu_item_set_text)
HEADLESS_MODEL_OP(menu_item_set_enabled(MenuItemId, bool), menu_item_set_enabled)
HEADLESS_MODEL_OP(menu_item_set_checked(MenuItemId, bool), menu_item_set_checked)
HEADLESS_MODEL_OP(set_app_menu(MenuId), set_app_menu)
HEADLESS_MODEL_OP(create_tray(TrayId, const TraySpec&), create_tray)
HEADLESS_MODEL_OP(tray_set_icon(TrayId, const std::optional<Image>&, bool), tray_set_icon)
HEADLESS_MODEL_OP(tray_set_tooltip(TrayId, const std::optional<std::string>&), tray_set_tooltip)
HEADLESS_MODEL_OP(tray_set_title(TrayId, const std::optional<std::string>&), tray_set_title)
HEADLESS_MODEL_OP(tray_set_menu(TrayId, MenuId), tray_set_menu)
HEADLESS_MODEL_OP(tray_set_pills(TrayId, const std::vector<TrayPill>&), tray_set_pills)

#undef HEADLESS_MODEL_OP

base::Status HeadlessBackend::show_about(WindowId, const AboutMetadata& about) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("show_about")) return *e;
  abouts_.push_back(about);
  return {};
}

// --- dialogs, notifications, the URL handler -------------------------------------------------------

base::Status HeadlessBackend::show_message_dialog(DialogId id, const MessageDialogSpec& spec, DialogAnswer on_answer) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("show_message_dialog")) return *e;
  dialogs_[id] = DialogRecord{id, spec, std::nullopt};
  dialog_answers_[id] = std::move(on_answer);
  return {};
}

base::Status HeadlessBackend::show_notification(const NotificationSpec& notification) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("show_notification")) return *e;
  notifications_.push_back(notification);
  return {};
}

base::Status HeadlessBackend::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("open_url")) return *e;
  opened_urls_.push_back(url);
  return {};
}

}  // namespace quillmore::framework::headless

/*
 * Creates windows and carries each window operation to the main thread. WindowBuilder collects a
 * WindowSpec and handlers. build() then checks the label on the main thread, has the backend
 * create the native window, registers the spec and handlers in the shared AppCore and tells each
 * plugin. A Window handle holds only the core, an id and a label. Its operations go through
 * window_request, which queues work without waiting, or window_query, which waits on the main
 * thread. Both check that the id is still registered there, since a handle can outlive its window.
 */
#include "framework/window.h"

#include <fmt/format.h>

#include <utility>

#include "framework/app_core.h"

namespace quillmore::framework {

url::Url WindowUrl::resolve() const {
  if (const auto* external = std::get_if<url::Url>(&target)) return *external;
  std::string path = std::get<std::string>(target);
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  // Leading slashes are stripped before the path is appended to the asset origin, so "/index.html"
  // and "index.html" load the same page. If the joined text does not parse, the origin itself is
  // loaded.
  if (auto parsed = url::Url::parse(asset_origin_url() + path)) return *parsed;
  return *url::Url::parse(asset_origin_url());
}

// The window moves into a shared_ptr, so copies of the response share one handle.
NewWindowResponse NewWindowResponse::create(Window window) {
  return {Kind::create, std::make_shared<Window>(std::move(window))};
}

// --- WindowBuilder -------------------------------------------------------------------------------

WindowBuilder::WindowBuilder(const AppHandle& app, std::string label, WindowUrl url) : core_(app.core()) {
  spec_.label = std::move(label);
  spec_.url = std::move(url);
}

WindowBuilder& WindowBuilder::title(std::string title) {
  spec_.title = std::move(title);
  return *this;
}
WindowBuilder& WindowBuilder::inner_size(double width, double height) {
  spec_.inner_size = Size{width, height};
  return *this;
}
WindowBuilder& WindowBuilder::min_inner_size(double width, double height) {
  spec_.min_inner_size = Size{width, height};
  return *this;
}
WindowBuilder& WindowBuilder::visible(bool visible) {
  spec_.visible = visible;
  return *this;
}
WindowBuilder& WindowBuilder::initialization_script(std::string source, bool main_frame_only) {
  spec_.init_scripts.push_back(InitScript{std::move(source), main_frame_only});
  return *this;
}
WindowBuilder& WindowBuilder::on_navigation(NavigationHandler handler) {
  handlers_.on_navigation = std::move(handler);
  return *this;
}
WindowBuilder& WindowBuilder::on_new_window(NewWindowHandler handler) {
  handlers_.on_new_window = std::move(handler);
  return *this;
}
WindowBuilder& WindowBuilder::on_download(DownloadHandler handler) {
  handlers_.on_download = std::move(handler);
  return *this;
}
WindowBuilder& WindowBuilder::on_download_finished(DownloadFinishedHandler handler) {
  handlers_.on_download_finished = std::move(handler);
  return *this;
}
WindowBuilder& WindowBuilder::on_page_load(PageLoadHandler handler) {
  handlers_.on_page_load = std::move(handler);
  return *this;
}

namespace {
// Labels name windows in permission patterns and in the window-state file: keep them plain.
bool valid_label(std::string_view label) {
  // A label is rejected when empty or when it holds any character outside ASCII letters, digits,
  // '-', '_', '/' and ':'. For example, "main" and "settings/about" pass, but "my window" fails on
  // its space.
  if (label.empty()) return false;
  for (char c : label) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '/' || c == ':';
    if (!ok) return false;
  }
  return true;
}
}  // namespace

base::Result<Window> WindowBuilder::build() {
  auto core = core_;
  // The spec and handlers are copied into the task, so the builder stays usable after build(), and
  // later setters do not reach a built window.
  return core->on_main([core, spec = spec_, handlers = handlers_]() mutable -> base::Result<Window> {
    if (!valid_label(spec.label)) return base::error(fmt::format("invalid window label `{}`", spec.label));
    {
      // The label check and the registration below run in the same main-thread task. The mutex is
      // held only around each map access, never across the backend call.
      std::lock_guard lock(core->mutex);
      for (const auto& [id, open] : core->windows) {
        if (open.label == spec.label) return base::error(fmt::format("a window with the label `{}` already exists", spec.label));
      }
    }
    WindowId id = core->new_id();
    // A backend failure registers nothing: the new id is used up, but no entry is added under it.
    if (auto status = core->backend->create_window(id, spec, spec.url.resolve()); !status) {
      return base::error(status.error());
    }
    {
      std::lock_guard lock(core->mutex);
      // The spec and handlers are registered before any plugin is told, so on_window_created
      // already sees the window in the core.
      core->windows.emplace(id, spec);
      core->window_handlers.emplace(id, std::move(handlers));
    }
    Window window(core, id, spec.label);
    for (const auto& plugin : core->plugins) plugin->on_window_created(window);
    return window;
  });
}

// --- Window --------------------------------------------------------------------------------------

Window::Window(std::shared_ptr<detail::AppCore> core, WindowId id, std::string label)
    : core_(std::move(core)), id_(id), label_(std::move(label)) {}

AppHandle Window::app_handle() const { return AppHandle(core_); }

bool Window::exists() const { return core_->window_label(id_).has_value(); }

namespace {

// A request on a window: carried to the main thread, where the window must still exist.
base::Status window_request(const std::shared_ptr<detail::AppCore>& core, WindowId id, const std::string& label,
                            std::function<base::Status(Backend&, WindowId)> op) {
  // The first check fails at once for a window already gone, without queueing anything. The second
  // repeats it on the main thread, because the window can close between queueing and running.
  if (!core->window_label(id)) return core->window_gone(label);
  return core->request([core, id, label, op = std::move(op)]() -> base::Status {
    if (!core->window_label(id)) return core->window_gone(label);
    return op(*core->backend, id);
  });
}

template <typename T>
base::Result<T> window_query(const std::shared_ptr<detail::AppCore>& core, WindowId id, const std::string& label,
                             std::function<base::Result<T>(Backend&, WindowId)> op) {
  // Nothing is checked before queueing here. on_main runs the whole query on the main thread, and
  // the existence check there decides the result.
  return core->on_main([core, id, label, op = std::move(op)]() -> base::Result<T> {
    if (!core->window_label(id)) return core->window_gone(label);
    return op(*core->backend, id);
  });
}

}  // namespace

base::Result<url::Url> Window::url() const {
  return window_query<url::Url>(core_, id_, label_, [](Backend& b, WindowId id) { return b.window_url(id); });
}

base::Status Window::show() const {
  return window_request(core_, id_, label_, [](Backend& b, WindowId id) { return b.show_window(id); });
}
base::Status Window::hide() const {
  return window_request(core_, id_, label_, [](Backend& b, WindowId id) { return b.hide_window(id); });
}
base::Status Window::minimize() const {
  return window_request(core_, id_, label_, [](Backend& b, WindowId id) { return b.minimize_window(id); });
}
base::Status Window::unminimize() const {
  return window_request(core_, id_, label_, [](Backend& b, WindowId id) { return b.unminimize_window(id); });
}
base::Status Window::set_focus() const {
  return window_request(core_, id_, label_, [](Backend& b, WindowId id) { return b.focus_window(id); });
}
base::Result<bool> Window::is_focused() const {
  return window_query<bool>(core_, id_, label_, [](Backend& b, WindowId id) { return b.window_is_focused(id); });
}
base::Result<bool> Window::is_visible() const {
  return window_query<bool>(core_, id_, label_, [](Backend& b, WindowId id) { return b.window_is_visible(id); });
}
base::Result<bool> Window::is_minimized() const {
  return window_query<bool>(core_, id_, label_, [](Backend& b, WindowId id) { return b.window_is_minimized(id); });
}

base::Status Window::close() const {
  auto core = core_;
  WindowId id = id_;
  // Existence is checked once, before queueing. The task then goes through the core's close_window
  // rather than a backend call, so the close request passes the window-event handlers first.
  if (!core->window_label(id)) return core->window_gone(label_);
  return core->request([core, id]() -> base::Status {
    core->close_window(id);
    return {};
  });
}

base::Status Window::eval(std::string script) const {
  return window_request(core_, id_, label_,
                        [script = std::move(script)](Backend& b, WindowId id) { return b.eval(id, script); });
}
base::Status Window::set_zoom(double factor) const {
  return window_request(core_, id_, label_, [factor](Backend& b, WindowId id) { return b.set_zoom(id, factor); });
}
base::Status Window::reload() const {
  return window_request(core_, id_, label_, [](Backend& b, WindowId id) { return b.reload(id); });
}
base::Status Window::print() const {
  return window_request(core_, id_, label_, [](Backend& b, WindowId id) { return b.print(id); });
}
base::Status Window::set_badge_count(std::optional<std::int64_t> count) const {
  return window_request(core_, id_, label_, [count](Backend& b, WindowId id) { return b.set_badge_count(id, count); });
}
base::Status Window::set_title(std::string title) const {
  return window_request(core_, id_, label_,
                        [title = std::move(title)](Backend& b, WindowId id) { return b.set_window_title(id, title); });
}
base::Result<Geometry> Window::geometry() const {
  return window_query<Geometry>(core_, id_, label_, [](Backend& b, WindowId id) { return b.window_geometry(id); });
}
base::Status Window::set_geometry(const Geometry& geometry) const {
  return window_request(core_, id_, label_,
                        [geometry](Backend& b, WindowId id) { return b.set_window_geometry(id, geometry); });
}

base::Result<NativeWindowRef> Window::ns_window() const {
  // The token is built from the handle's own id and label once the window is confirmed to exist,
  // with no main-thread work.
  if (!exists()) return core_->window_gone(label_);
  return NativeWindowRef{id_, label_};
}

base::Status Window::set_titlebar_accessory(std::optional<TitlebarAccessorySpec> accessory,
                                            TitlebarAccessoryClick on_click) const {
  auto core = core_;
  // Removing the accessory also drops its click handler, so a handler passed with nullopt is never
  // stored.
  if (!accessory) on_click = nullptr;
  return window_request(core_, id_, label_, [core, accessory, on_click](Backend& b, WindowId id) -> base::Status {
    // The click handler is swapped only after the backend accepts the accessory, so a failed
    // change keeps the previous handler. A window with no handlers entry gets nothing stored.
    if (auto status = b.set_titlebar_accessory(id, accessory); !status) return status;
    TitlebarAccessoryClick replaced;  // dropped after the lock: it may hold what takes it
    std::lock_guard lock(core->mutex);
    auto it = core->window_handlers.find(id);
    if (it != core->window_handlers.end()) replaced = std::exchange(it->second.on_titlebar_accessory_click, on_click);
    return {};
  });
}

}  // namespace quillmore::framework

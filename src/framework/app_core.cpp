/*
 * Handles the backend's events and the core's main-thread helpers. Most handlers look up a
 * window's label or handlers under the mutex, copy them out and release the lock. Only then do
 * they call plugins and the application's handlers, which may reach back into the core. Ending the
 * application goes through run_exit, which an atomic flag limits to one run. tear_down marks the
 * core as torn down, stops the runtime, releases the plugins and clears the handlers and
 * registries. invoke checks each call against the permissions, then routes "plugin:" commands to
 * the named plugin and all other commands to the application's invoke handler.
 */
#include "framework/app_core.h"
#include "framework/log_targets.h"

#include <fmt/format.h>

#include <cstdio>

#include "log/log.h"

namespace quillmore::framework::detail {
namespace {
constexpr std::string_view kTarget = log_targets::core;
}

base::Status AppCore::request(std::function<base::Status()> f) {
  // On the main thread `f` runs at once and its status is returned. Elsewhere it is posted, and
  // its result is dropped.
  if (backend->is_main_thread()) return f();
  if (!backend->post([f = std::move(f)] { (void)f(); })) return loop_gone();
  return {};
}

std::optional<std::string> AppCore::window_label(WindowId id) const {
  std::lock_guard lock(mutex);
  auto it = windows.find(id);
  if (it == windows.end()) return std::nullopt;
  return it->second.label;
}

std::optional<WindowHandlers> AppCore::window_handlers_of(WindowId id) const {
  std::lock_guard lock(mutex);
  auto it = window_handlers.find(id);
  if (it == window_handlers.end()) return std::nullopt;
  return it->second;
}

base::Error AppCore::window_gone(const std::string& label) const {
  return base::error(fmt::format("window `{}` no longer exists", label));
}

void AppCore::close_window(WindowId id) {
  // Unknown or already closed windows are ignored.
  if (!window_label(id)) return;
  CloseRequested request;
  emit_window_event(id, request);
  // Any plugin or the application's handler may prevent the close. In that case the window stays
  // open and registered.
  if (request.is_prevented()) return;
  // If the backend fails, the window stays registered and only a warning is logged.
  if (auto status = backend->destroy_window(id); !status) {
    log::warn(kTarget, "cannot close a window: {}", status.error());
    return;
  }
  window_destroyed(id);
}

void AppCore::emit_window_event(WindowId id, const WindowEvent& event) {
  auto label = window_label(id);
  if (!label) return;
  Window window(shared_from_this(), id, *label);
  // Plugins see each event before the application's handler does.
  for (const auto& plugin : plugins) plugin->on_window_event(window, event);
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex);
    // The handler is copied under the lock and called after its release, so it may call back into
    // the core.
    handler = window_event_handler;
  }
  if (handler) handler(window, event);
}

void AppCore::emit_run_event(const RunEvent& event) {
  RunEventHandler handler;
  {
    std::lock_guard lock(mutex);
    handler = run_event_handler;
  }
  if (handler) handler(handle(), event);
}

void AppCore::run_exit(int code, bool restart) {
  // Only the first call proceeds. Later calls to exit, restart or exit_requested return at once.
  if (exiting.exchange(true)) return;
  AppHandle app = handle();
  // Plugins save through on_exit before the Exit run event, and both come before the backend quits
  // or restarts.
  for (const auto& plugin : plugins) plugin->on_exit(app);
  emit_run_event(Exit{code});
  if (restart) {
    backend->restart(args);
  } else {
    backend->quit(code);
  }
}

void AppCore::on_ready() {
  SetupHandler once;
  {
    std::lock_guard lock(mutex);
    // Moved out and cleared under the lock, so setup runs at most once even if on_ready is called
    // again.
    once = std::move(setup);
    setup = nullptr;
  }
  if (once) {
    base::Status status = once(handle());
    if (!status) {
      std::fprintf(stderr, "Failed to setup app: %s\n", status.error().c_str());
      std::fflush(stderr);
      // A failed setup ends the process with status 1, and Ready is never emitted.
      backend->end_process(1);
      return;
    }
  }
  emit_run_event(Ready{});
}

void AppCore::tear_down() {
  // Set before anything else so that WeakAppHandle::lock refuses from this point on, while the
  // rest is still being dismantled.
  torn_down = true;
  if (runtime) runtime->shutdown();
  for (const auto& plugin : plugins) plugin->release();
  // The handlers go after the lock is released: what they hold may take it when it is destroyed.
  std::map<WindowId, WindowHandlers> dropped_handlers;
  std::map<DialogId, DialogAnswer> dropped_answers;
  // Declared after the two maps, so the lock is released before they are destroyed (destruction
  // runs in reverse order). The swapped-out handlers and answers therefore die unlocked.
  std::lock_guard lock(mutex);
  dropped_handlers.swap(window_handlers);
  dropped_answers.swap(dialog_answers);
  invoke_handler = nullptr;
  setup = nullptr;
  window_event_handler = nullptr;
  run_event_handler = nullptr;
  menu_event_handler = nullptr;
  state.clear();
  windows.clear();
}

void AppCore::close_requested(WindowId window) { close_window(window); }

void AppCore::window_destroyed(WindowId window) {
  // Unknown windows return here, so a second destroyed notice for the same window does nothing.
  if (!window_label(window)) return;
  // Emitted while the window is still registered, because emit_window_event needs its label.
  emit_window_event(window, Destroyed{});
  // Declared before the lock, so the extracted node is destroyed after the lock is released.
  decltype(window_handlers)::node_type dropped;  // released after the lock, as at teardown
  std::lock_guard lock(mutex);
  windows.erase(window);
  dropped = window_handlers.extract(window);
}

void AppCore::window_focus_changed(WindowId window, bool focused) { emit_window_event(window, FocusChanged{focused}); }
void AppCore::window_resized(WindowId window, Size inner_size) { emit_window_event(window, Resized{inner_size}); }
void AppCore::window_moved(WindowId window, Position position) { emit_window_event(window, Moved{position}); }

Decision AppCore::navigation_requested(WindowId window, const url::Url& url) {
  auto handlers = window_handlers_of(window);
  // With no navigation handler, navigation is allowed.
  if (!handlers || !handlers->on_navigation) return Decision::allow;
  return handlers->on_navigation(url);
}

NewWindowResponse AppCore::new_window_requested(WindowId window, const url::Url& url, const WindowFeatures& features) {
  auto handlers = window_handlers_of(window);
  // With no handler, new windows are denied.
  if (!handlers || !handlers->on_new_window) return NewWindowResponse::deny();
  return handlers->on_new_window(url, features);
}

Decision AppCore::download_requested(WindowId window, DownloadRequested& request) {
  auto label = window_label(window);
  auto handlers = window_handlers_of(window);
  if (!label || !handlers || !handlers->on_download) return Decision::allow;
  return handlers->on_download(Window(shared_from_this(), window, *label), request);
}

void AppCore::download_finished(WindowId window, const DownloadFinished& finished) {
  auto label = window_label(window);
  auto handlers = window_handlers_of(window);
  if (!label || !handlers || !handlers->on_download_finished) return;
  handlers->on_download_finished(Window(shared_from_this(), window, *label), finished);
}

void AppCore::page_load(WindowId window, const url::Url& url, PageLoadEvent event) {
  auto label = window_label(window);
  auto handlers = window_handlers_of(window);
  if (!label || !handlers || !handlers->on_page_load) return;
  handlers->on_page_load(Window(shared_from_this(), window, *label), url, event);
}

void AppCore::invoke(WindowId window, IncomingInvoke incoming) {
  // Created first so that every path, including an unknown window, answers the page.
  Responder responder(incoming.command, std::move(incoming.deliver));
  auto label = window_label(window);
  if (!label) {
    responder.reject("the calling window no longer exists");
    return;
  }
  // Where the call comes from is what the web view says about the calling frame (a frame of
  // another site inside the dashboard is judged by its own address); the page has no say in it.
  bool local = incoming.frame_url.scheme() == kAssetScheme && incoming.frame_url.hostname() == kAssetHost;
  Invoke call{std::move(incoming.command), std::move(incoming.args),
              acl::Caller{*label, *label, std::move(incoming.frame_url), local}, responder};
  if (!acl::is_allowed(context.permissions, call.command, call.caller)) {
    responder.reject(acl::not_allowed_message(call.command));
    return;
  }
  AppHandle app = handle();
  Window caller(shared_from_this(), window, *label);
  bool handled = false;
  static constexpr std::string_view plugin_prefix = "plugin:";
  // For example, "plugin:updater|check" gives the name "updater". Without a '|', find returns npos
  // and the whole remainder is the name. Only the first plugin with that name is asked; if none
  // matches, handled stays false.
  if (call.command.rfind(plugin_prefix, 0) == 0) {
    std::string_view rest = std::string_view(call.command).substr(plugin_prefix.size());
    std::string_view plugin_name = rest.substr(0, rest.find('|'));
    for (const auto& plugin : plugins) {
      if (plugin->name() == plugin_name) {
        handled = plugin->on_invoke(app, caller, call);
        break;
      }
    }
  } else {
    InvokeHandler handler;
    {
      std::lock_guard lock(mutex);
      handler = invoke_handler;
    }
    if (handler) handled = handler(app, caller, call);
  }
  // A call that was neither handled nor answered is rejected as not found.
  if (!handled && !responder.answered()) responder.reject(acl::not_found_message(call.command));
}

base::Result<AssetResponse> AppCore::asset(std::string_view url_path) { return context.assets.serve(url_path); }

void AppCore::menu_item_activated(MenuItemId item, std::optional<bool> checked, WindowId window) {
  MenuItemSpec spec;
  MenuEventHandler handler;
  {
    std::lock_guard lock(mutex);
    auto it = items.find(item);
    if (it == items.end()) return;
    // The reported check state is stored only for check items. Other kinds ignore `checked`.
    if (checked && it->second.spec.kind == MenuItemKind::check) it->second.spec.checked = *checked;
    spec = it->second.spec;
    handler = menu_event_handler;
  }
  // Standard items are the framework's to carry out, never news for the application's listener.
  if (spec.kind == MenuItemKind::predefined) {
    carry_out_standard_item(spec, window);
    return;
  }
  if (handler) handler(handle(), spec.id);
}

void AppCore::titlebar_accessory_clicked(WindowId window) {
  auto handlers = window_handlers_of(window);
  if (handlers && handlers->on_titlebar_accessory_click) handlers->on_titlebar_accessory_click();
}

void AppCore::reopen() {
  bool any_visible = false;
  std::vector<WindowId> ids;
  {
    std::lock_guard lock(mutex);
    // Ids are collected under the lock. The backend is queried after the lock is released.
    for (const auto& [id, spec] : windows) ids.push_back(id);
  }
  for (WindowId id : ids) {
    auto visible = backend->window_is_visible(id);
    // A visibility the backend cannot report (nullopt) counts as hidden.
    if (visible && *visible) any_visible = true;
  }
  emit_run_event(Reopen{any_visible});
}

// The desktop has no dock icon; the status item stands in for it, so activating it (rather than
// its menu) is opening the running application again.
void AppCore::tray_secondary_activated(TrayId) { reopen(); }

void AppCore::urls_opened(const std::vector<std::string>& urls) {
  AppHandle app = handle();
  for (const auto& plugin : plugins) plugin->on_urls_opened(app, urls);
}

bool AppCore::exit_requested() {
  // An exit requested through the backend can be prevented by the run event handler. In that case
  // false is returned and nothing ends. Otherwise the exit runs with code 0.
  ExitRequested request(std::nullopt);
  emit_run_event(request);
  if (request.is_prevented()) return false;
  run_exit(0, false);
  return true;
}

std::optional<MenuItemSpec> AppCore::menu_item(MenuItemId item) const {
  std::lock_guard lock(mutex);
  auto it = items.find(item);
  if (it == items.end()) return std::nullopt;
  return it->second.spec;
}

std::vector<MenuItemId> AppCore::menu_entries(MenuId menu) const {
  std::lock_guard lock(mutex);
  auto it = menus.find(menu);
  // An unknown menu gives an empty list rather than an error.
  return it == menus.end() ? std::vector<MenuItemId>{} : it->second;
}

std::optional<MenuId> AppCore::app_menu() const {
  std::lock_guard lock(mutex);
  return app_menu_id;
}

}  // namespace quillmore::framework::detail

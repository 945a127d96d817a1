#include "framework/app_core.h"
#include "framework/log_targets.h"

#include <fmt/format.h>

#include <cstdio>

#include "framework/plugins/plugin_deep_link.h"
#include "log/log.h"

namespace quillmore::framework::detail {
namespace {
constexpr std::string_view kTarget = log_targets::core;
}

base::Status AppCore::request(std::function<base::Status()> f) {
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

std::optional<WindowSpec> AppCore::window_spec(WindowId id) const {
  std::lock_guard lock(mutex);
  auto it = windows.find(id);
  if (it == windows.end()) return std::nullopt;
  return it->second;
}

base::Error AppCore::window_gone(const std::string& label) const {
  return base::error(fmt::format("window `{}` no longer exists", label));
}

void AppCore::close_window(WindowId id) {
  if (!window_label(id)) return;
  CloseRequested request;
  emit_window_event(id, request);
  if (request.is_prevented()) return;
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
  for (const auto& plugin : plugins) plugin->on_window_event(window, event);
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex);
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
  if (exiting.exchange(true)) return;
  AppHandle app = handle();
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
    once = std::move(setup);
    setup = nullptr;
  }
  if (once) {
    base::Status status = once(handle());
    if (!status) {
      std::fprintf(stderr, "Failed to setup app: %s\n", status.error().c_str());
      std::fflush(stderr);
      backend->end_process(1);
      return;
    }
  }
  emit_run_event(Ready{});
}

void AppCore::tear_down() {
  torn_down = true;
  if (runtime) runtime->shutdown();
  for (const auto& plugin : plugins) plugin->release();
  std::lock_guard lock(mutex);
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
  if (!window_label(window)) return;
  emit_window_event(window, Destroyed{});
  std::lock_guard lock(mutex);
  windows.erase(window);
}

void AppCore::window_focus_changed(WindowId window, bool focused) { emit_window_event(window, FocusChanged{focused}); }
void AppCore::window_resized(WindowId window, Size inner_size) { emit_window_event(window, Resized{inner_size}); }
void AppCore::window_moved(WindowId window, Position position) { emit_window_event(window, Moved{position}); }

bool AppCore::navigation_requested(WindowId window, const url::Url& url) {
  auto spec = window_spec(window);
  if (!spec || !spec->on_navigation) return true;
  return spec->on_navigation(url);
}

NewWindowResponse AppCore::new_window_requested(WindowId window, const url::Url& url, const WindowFeatures& features) {
  auto spec = window_spec(window);
  if (!spec || !spec->on_new_window) return NewWindowResponse::deny();
  return spec->on_new_window(url, features);
}

bool AppCore::download(WindowId window, DownloadEvent& event) {
  auto spec = window_spec(window);
  if (!spec || !spec->on_download) return true;
  return spec->on_download(Window(shared_from_this(), window, spec->label), event);
}

void AppCore::page_load(WindowId window, const url::Url& url, PageLoadEvent event) {
  auto spec = window_spec(window);
  if (!spec || !spec->on_page_load) return;
  spec->on_page_load(Window(shared_from_this(), window, spec->label), url, event);
}

void AppCore::invoke(WindowId window, IncomingInvoke incoming) {
  Responder responder(incoming.command, std::move(incoming.deliver));
  auto label = window_label(window);
  if (!label) {
    responder.reject("the calling window no longer exists");
    return;
  }
  // Where the call comes from is what the web view says about the calling frame (a frame of
  // another site inside the dashboard is judged by its own address); the page has no say in it.
  bool local = incoming.frame_url.scheme() == kAssetScheme && incoming.frame_url.hostname() == kAssetHost;
  Invoke call{incoming.command, std::move(incoming.args), acl::Caller{*label, *label, incoming.frame_url, local},
              responder};
  if (!acl::is_allowed(context.permissions, call.command, call.caller)) {
    responder.reject(acl::not_allowed_message(call.command));
    return;
  }
  AppHandle app = handle();
  Window caller(shared_from_this(), window, *label);
  bool handled = false;
  static constexpr std::string_view plugin_prefix = "plugin:";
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
  if (!handled && !responder.answered()) responder.reject(acl::not_found_message(call.command));
}

base::Result<AssetResponse> AppCore::asset(std::string_view url_path) { return context.assets.serve(url_path); }

void AppCore::menu_item_activated(MenuItemId item, std::optional<bool> checked) {
  std::string id;
  {
    std::lock_guard lock(mutex);
    auto it = items.find(item);
    if (it == items.end()) return;
    if (checked && it->second.spec.kind == MenuItemKind::check) it->second.spec.checked = *checked;
    if (it->second.spec.kind == MenuItemKind::predefined) return;  // the platform acts on its own
    id = it->second.spec.id;
  }
  MenuEventHandler handler;
  {
    std::lock_guard lock(mutex);
    handler = menu_event_handler;
  }
  if (handler) handler(handle(), id);
}

void AppCore::reopen() {
  bool any_visible = false;
  std::vector<WindowId> ids;
  {
    std::lock_guard lock(mutex);
    for (const auto& [id, spec] : windows) ids.push_back(id);
  }
  for (WindowId id : ids) {
    auto visible = backend->window_is_visible(id);
    if (visible && *visible) any_visible = true;
  }
  emit_run_event(Reopen{any_visible});
}

void AppCore::urls_opened(const std::vector<std::string>& urls) {
  for (const auto& plugin : plugins) {
    if (auto deep_link = std::dynamic_pointer_cast<DeepLinkPlugin>(plugin)) deep_link->urls_opened(urls, false);
  }
}

bool AppCore::exit_requested() {
  ExitRequested request(std::nullopt);
  emit_run_event(request);
  if (request.is_prevented()) return false;
  run_exit(0, false);
  return true;
}

}  // namespace quillmore::framework::detail

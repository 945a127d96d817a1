#pragma once
// The application's shared core, behind every handle: what it was built from, its registries of
// native objects, its handlers, and the framework's side of the backend's events. Internal to the
// framework and its backends' tests; the shell reaches all of it through AppHandle.

#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "framework/app.h"
#include "framework/dialog.h"

namespace quillmore::framework::detail {

struct ItemEntry {
  MenuItemSpec spec;  // kept current: text, enabled, checked
  MenuId parent = 0;  // the menu it sits in now; 0: none
};

struct AppCore final : BackendEvents, std::enable_shared_from_this<AppCore> {
  // Set while building, constant afterwards. The clock is declared before the plugins so that it
  // outlives the stores that time their saves with it.
  std::shared_ptr<Backend> backend;
  std::shared_ptr<base::Clock> clock;
  Context context;
  std::vector<std::string> args;
  std::unique_ptr<AsyncRuntime> runtime;
  std::unique_ptr<PathResolver> paths;
  std::vector<std::shared_ptr<Plugin>> plugins;

  mutable std::mutex mutex;  // guards everything below
  InvokeHandler invoke_handler;
  SetupHandler setup;
  WindowEventHandler window_event_handler;
  RunEventHandler run_event_handler;
  MenuEventHandler menu_event_handler;
  std::map<std::type_index, std::shared_ptr<void>> state;
  std::map<WindowId, WindowSpec> windows;  // the open windows
  std::map<WindowId, WindowHandlers> window_handlers;  // theirs, dropped when they close or at teardown
  std::map<MenuItemId, ItemEntry> items;
  std::map<MenuId, std::vector<MenuItemId>> menus;
  std::map<TrayId, TraySpec> trays;
  std::optional<MenuId> app_menu_id;
  std::optional<AboutMetadata> about;
  // Answers of the message dialogs that are up. The backend reaches them only by id, so that a
  // dialog left open at teardown keeps nothing alive.
  std::map<DialogId, DialogAnswer> dialog_answers;

  std::atomic<std::uint64_t> next_id{1};
  std::atomic<bool> exiting{false};
  std::atomic<bool> torn_down{false};  // set first thing at teardown: no weak handle locks after it

  AppHandle handle() { return AppHandle(shared_from_this()); }
  std::uint64_t new_id() { return next_id.fetch_add(1); }

  static base::Error loop_gone() { return base::error("the event loop is gone"); }

  // Runs `f` on the main thread and answers its result, waiting for it when called elsewhere.
  template <typename F>
  auto on_main(F f) -> decltype(f()) {
    using R = decltype(f());
    if (backend->is_main_thread()) return f();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    if (!backend->post([promise, f = std::move(f)]() mutable { promise->set_value(f()); })) return R(loop_gone());
    try {
      return future.get();
    } catch (const std::future_error&) {
      return R(loop_gone());  // the loop ended with the task still queued
    }
  }

  // Runs `f` on the main thread: at once there, else posted without waiting (then only a failed
  // post is reported).
  base::Status request(std::function<base::Status()> f);

  std::optional<std::string> window_label(WindowId id) const;
  std::optional<WindowHandlers> window_handlers_of(WindowId id) const;
  base::Error window_gone(const std::string& label) const;

  // Main thread.
  void close_window(WindowId id);
  void emit_window_event(WindowId id, const WindowEvent& event);
  void emit_run_event(const RunEvent& event);
  void run_exit(int code, bool restart);
  void on_ready();
  void tear_down();

  // BackendEvents.
  void close_requested(WindowId window) override;
  void window_destroyed(WindowId window) override;
  void window_focus_changed(WindowId window, bool focused) override;
  void window_resized(WindowId window, Size inner_size) override;
  void window_moved(WindowId window, Position position) override;
  Decision navigation_requested(WindowId window, const url::Url& url) override;
  NewWindowResponse new_window_requested(WindowId window, const url::Url& url, const WindowFeatures& features) override;
  Decision download_requested(WindowId window, DownloadRequested& request) override;
  void download_finished(WindowId window, const DownloadFinished& finished) override;
  void page_load(WindowId window, const url::Url& url, PageLoadEvent event) override;
  void invoke(WindowId window, IncomingInvoke invoke) override;
  base::Result<AssetResponse> asset(std::string_view url_path) override;
  void menu_item_activated(MenuItemId item, std::optional<bool> checked, WindowId window) override;
  void titlebar_accessory_clicked(WindowId window) override;
  void reopen() override;
  void tray_secondary_activated(TrayId tray) override;
  void urls_opened(const std::vector<std::string>& urls) override;
  bool exit_requested() override;
  std::optional<MenuItemSpec> menu_item(MenuItemId item) const override;
  std::vector<MenuItemId> menu_entries(MenuId menu) const override;
  std::optional<MenuId> app_menu() const override;

  // The name standard items show: the configured product name, else the package's.
  std::string app_name() const;
  // What a standard item does, on the window whose menu bar holds it, else the focused one.
  void carry_out_standard_item(const MenuItemSpec& spec, WindowId window);
};

}  // namespace quillmore::framework::detail

#pragma once
// Drives an application that runs on the headless backend, as a user, a page and the system
// would, and reads what the application did. The test's thread is the main thread: it must be the
// thread that builds and runs the application, and closures posted to the main thread run only
// while the driver pumps: pump(), run_until_idle(), and invoke() while it waits for its answer.
// Delivering an event runs its handlers at once but does not pump.
//
//   headless::Driver driver;
//   auto app = AppBuilder().args({"quillmore"}).setup(...).build(driver.backend(), make_context());
//   app->run(nullptr);                       // runs setup, returns
//   auto answer = driver.invoke("main", "app_info", {}, "https://app.example/");
//   driver.click_menu_item("quit");

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/wait_guard.h"
#include "framework/app.h"
#include "framework/headless/backend.h"

namespace quillmore::framework::headless {

// The framework's model of a menu item, a menu and a status item, as a test reads it.
struct MenuItemRecord {
  MenuItemId id = 0;
  MenuItemSpec spec;  // current text, enabled and checked state
  MenuId parent = 0;  // the menu it sits in; 0: none
};

struct MenuRecord {
  MenuId id = 0;
  std::vector<MenuItemId> items;
};

struct TrayRecord {
  TrayId id = 0;
  TraySpec spec;  // current icon, tooltip, title and menu
};

class Driver {
 public:
  Driver();
  ~Driver();

  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  std::shared_ptr<HeadlessBackend> backend() const { return backend_; }
  // --- the main thread -----------------------------------------------------------------------
  // Runs the closures posted so far, and those they post, until the queue is empty; the count.
  std::size_t pump();
  // Pumps until the queue is empty and no task of the application's runtime is busy (tasks asleep
  // or waiting for a dialog count as idle). False after `timeout` of real time.
  bool run_until_idle(std::chrono::milliseconds timeout = base::kWaitGuard);

  // --- the system, before the build ----------------------------------------------------------
  // The URLs the system opens the next launch with (deep links).
  void set_launch_urls(std::vector<std::string> urls);
  // Makes the named backend operation ("create_window", "show_notification", "open_url",
  // "create_tray", "create_menu_item", "eval", ...) fail with `error` until cleared.
  void fail(std::string operation, std::string error);
  void clear_failures();
  // The monitors the backend reports from now on (at first one primary 1920 x 1080 at 0, 0).
  void set_monitors(std::vector<Monitor> monitors);

  // --- a page --------------------------------------------------------------------------------
  // Invokes a command as the page at `frame_url` in the window, and pumps until it is answered
  // (or `timeout` passes: then a rejection "no answer"). The answer is what the page's promise gets.
  InvokeAnswer invoke(std::string_view window, std::string command, json::Json args, std::string_view frame_url,
                      bool main_frame = true, std::chrono::milliseconds timeout = base::kWaitGuard);
  // The same with the arguments as the JSON text a page sends, read as a real page's are (text
  // nested too deeply is refused before it is parsed).
  InvokeAnswer invoke_text(std::string_view window, std::string command, std::string_view args_json,
                           std::string_view frame_url, bool main_frame = true,
                           std::chrono::milliseconds timeout = base::kWaitGuard);
  // Reports a page load; a finished load also becomes the window's current address.
  void page_load(std::string_view window, std::string_view url, PageLoadEvent event);
  // Started and finished, one after the other.
  void load_page(std::string_view window, std::string_view url);
  // A navigation of the window's main frame: the handler's decision (nullopt: no such window or
  // not a URL). An allowed navigation does not load anything by itself.
  std::optional<Decision> navigate(std::string_view window, std::string_view url);
  std::optional<NewWindowResponse> new_window(std::string_view window, std::string_view url, WindowFeatures features = {});
  struct DownloadDecision {
    Decision decision = Decision::block;
    std::filesystem::path destination;
    DownloadPlacer place;  // the handler's way to place the finished file, if any
  };
  std::optional<DownloadDecision> request_download(std::string_view window, std::string_view url,
                                                   std::filesystem::path proposed);
  // Runs an allowed download to its end as the gtk backend does: writes `body` into a private
  // folder beside the destination, places the finished file from there without replacing anything
  // (the handler's way when it gave one), removes the folder and reports the end with where the
  // file went. nullopt when the download was not allowed or could not be saved (then the end is
  // reported as failed, naming the destination).
  std::optional<std::filesystem::path> complete_download(std::string_view window, std::string url,
                                                         const DownloadDecision& decision, std::string_view body);
  void finish_download(std::string_view window, std::string url, std::optional<std::filesystem::path> path, bool success);

  // --- the user and the system, while it runs ------------------------------------------------
  // The window's close button: true when the window stayed open (a handler prevented the close).
  bool request_close(std::string_view window);
  // The window gains or loses the focus (other windows lose it when one gains it).
  void set_focus(std::string_view window, bool focused);
  // The user moves or resizes the window.
  void set_geometry(std::string_view window, const Geometry& geometry);
  // A click on the window's title-bar accessory: false when it shows none.
  bool click_titlebar_accessory(std::string_view window);
  // The dock icon.
  void reopen();
  // The status item's secondary activation (a middle click on the indicator): false when no status
  // item has this id.
  bool activate_tray_secondarily(std::string_view id);
  // The system hands the running application URLs to open.
  void open_urls(std::vector<std::string> urls);
  // The system asks the application to end, as the gtk backend passes on SIGTERM, SIGINT and
  // SIGHUP: false when a run-event handler kept it running.
  bool request_exit();
  // Chooses the menu item with this id (the newest item, in any menu); false when none.
  bool click_menu_item(std::string_view id);
  // Chooses the newest standard item of this kind, as from a menu of no window of its own (the
  // status item's, or a single menu bar); false when none was built.
  bool click_standard_item(PredefinedKind kind);
  // Dialogs shown and not yet answered, oldest first.
  std::vector<DialogRecord> pending_dialogs() const;
  // Answers a dialog (true: OK or Yes) and pumps; false when it is not pending.
  bool answer_dialog(DialogId id, bool ok);
  // Answers the oldest pending dialog; false when there is none.
  bool answer_dialog(bool ok);

  // --- what the application did --------------------------------------------------------------
  // The newest window with this label, open or destroyed.
  std::optional<WindowRecord> window(std::string_view label) const;
  std::vector<WindowRecord> windows() const;  // in creation order
  std::vector<std::string> evaluated(std::string_view label) const;
  std::vector<NotificationSpec> notifications() const;
  std::vector<std::string> opened_urls() const;
  std::vector<DialogRecord> dialogs() const;
  // Menus and status items as the framework keeps them, which both backends show.
  std::optional<TrayRecord> tray(std::string_view id) const;
  std::optional<MenuRecord> app_menu() const;
  std::optional<MenuRecord> menu(MenuId id) const;
  std::optional<MenuItemRecord> menu_item(MenuItemId id) const;
  // Every item built with this id, oldest first.
  std::vector<MenuItemRecord> menu_items(std::string_view id) const;
  // The About dialogs shown, oldest first.
  std::vector<AboutMetadata> about_dialogs() const;
  int app_shows() const;
  int app_hides() const;
  // The loop's exit code once the application asked to exit.
  std::optional<int> exit_code() const;
  // The code of a process end (a fatal error, a hand-over to the running instance).
  std::optional<int> process_end_code() const;
  // The arguments of each restart.
  std::vector<std::vector<std::string>> restarts() const;

 private:
  BackendEvents& events() const;
  std::optional<WindowId> live_window(std::string_view label) const;
  AsyncRuntime* runtime() const;
  detail::AppCore* core() const;  // null before the build

  std::shared_ptr<HeadlessBackend> backend_;
};

}  // namespace quillmore::framework::headless

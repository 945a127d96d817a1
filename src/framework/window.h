#pragma once
// Windows that host the system web view. A window is built once from a WindowBuilder and then
// reached through cheap Window handles, by label, from any thread: operations called off the main
// thread are carried to it by the framework. Requests (show, hide, eval, ...) do not wait there
// and fail only when the event loop is gone or the window no longer exists; queries (is_focused,
// ...) wait for the main thread's answer.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "framework/types.h"
#include "url/url.h"

namespace quillmore::framework {

class AppHandle;
class Window;
namespace detail {
struct AppCore;
}

// Where a window's page comes from: a path of the embedded assets ("index.html", served as
// "quillmore-app://localhost/index.html"), or an absolute address.
struct WindowUrl {
  std::variant<std::string, url::Url> target;

  static WindowUrl app(std::string path) { return {std::move(path)}; }
  static WindowUrl external(url::Url url) { return {std::move(url)}; }
  bool is_app() const { return target.index() == 0; }
  // The address the web view loads.
  url::Url resolve() const;
};

// A script the web view runs in every newly loaded document before the page's own scripts.
struct InitScript {
  std::string source;
  bool main_frame_only = true;
};

enum class PageLoadEvent { started, finished };

// What the page asked for when it opened a new window; unused by the framework itself.
struct WindowFeatures {
  std::optional<Size> size;
  std::optional<Position> position;
};

// The answer to a page's request for a new window.
struct NewWindowResponse {
  enum class Kind { allow, create, deny };
  Kind kind = Kind::deny;
  std::shared_ptr<Window> window;  // create: the window the handler made for the page

  static NewWindowResponse allow() { return {Kind::allow, nullptr}; }
  static NewWindowResponse deny() { return {Kind::deny, nullptr}; }
  static NewWindowResponse create(Window window);
};

// Moves a finished download from where the web view wrote it (`written`, in a private folder of
// the framework's) to its place, never over a file that is there, and answers where it went. The
// backend keeps it while the download runs, so it must not hold the application.
using DownloadPlacer = std::function<base::Result<std::filesystem::path>(const std::filesystem::path& written)>;

// A download starts: the handler may replace `destination` (the web view proposed it; its last
// component is the suggested file name) and decides whether the download goes ahead. The web view
// never writes at the destination itself: it writes into a private folder beside it, and the
// finished file is placed from there, by `place` when the handler gives one, else at `destination`
// when nothing is there by then (the download fails otherwise).
struct DownloadRequested {
  url::Url url;
  std::filesystem::path destination;
  DownloadPlacer place;
};
// A download ended. `path` is the saved file when the web view knows it (where it was placed), or
// for a failed one the destination it was meant for.
struct DownloadFinished {
  std::string url;
  std::optional<std::filesystem::path> path;
  bool success = false;
};

using NavigationHandler = std::function<Decision(const url::Url&)>;
using NewWindowHandler = std::function<NewWindowResponse(const url::Url&, const WindowFeatures&)>;
using DownloadHandler = std::function<Decision(const Window&, DownloadRequested&)>;
// A finished download has nothing left to decide.
using DownloadFinishedHandler = std::function<void(const Window&, const DownloadFinished&)>;
using PageLoadHandler = std::function<void(const Window&, const url::Url&, PageLoadEvent)>;

// What the native window is built from; the backends receive it whole, and the headless backend
// records it for tests.
struct WindowSpec {
  std::string label;
  WindowUrl url;
  std::string title;
  std::optional<Size> inner_size;
  std::optional<Size> min_inner_size;
  bool visible = true;
  std::vector<InitScript> init_scripts;
};

// A control at the right end of the window's top bar (the title-bar accessory): a button with a
// title, a symbolic icon and a tooltip, drawn in the warning colour when `orange` is set.
struct TitlebarAccessorySpec {
  std::string title;
  std::string icon;  // a symbolic icon name of the desktop's icon theme; empty: none
  std::string tooltip;
  bool orange = false;
  friend bool operator==(const TitlebarAccessorySpec&, const TitlebarAccessorySpec&) = default;
};
// A click on the accessory; it stays with the framework, like the window's other handlers.
using TitlebarAccessoryClick = std::function<void()>;

// A window's handlers stay with the framework, never with a backend: they usually hold the
// application handle, and a backend that kept them would keep alive the application that owns it.
struct WindowHandlers {
  NavigationHandler on_navigation;              // none: every navigation proceeds
  NewWindowHandler on_new_window;               // none: every new window is denied
  DownloadHandler on_download;                  // none: downloads go to the proposed destination
  DownloadFinishedHandler on_download_finished;
  PageLoadHandler on_page_load;
  TitlebarAccessoryClick on_titlebar_accessory_click;  // set with the accessory
};

class WindowBuilder {
 public:
  WindowBuilder(const AppHandle& app, std::string label, WindowUrl url);

  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& min_inner_size(double width, double height);
  WindowBuilder& visible(bool visible);
  WindowBuilder& initialization_script(std::string source, bool main_frame_only = true);
  WindowBuilder& on_navigation(NavigationHandler handler);
  WindowBuilder& on_new_window(NewWindowHandler handler);
  WindowBuilder& on_download(DownloadHandler handler);
  WindowBuilder& on_download_finished(DownloadFinishedHandler handler);
  WindowBuilder& on_page_load(PageLoadHandler handler);

  const WindowSpec& spec() const { return spec_; }

  // Creates the window on the main thread (waiting for it when called elsewhere). Fails when the
  // label is empty or taken, or the backend cannot make the window.
  base::Result<Window> build();

 private:
  std::shared_ptr<detail::AppCore> core_;
  WindowSpec spec_;
  WindowHandlers handlers_;
};

// A token for the window's native counterpart in the macOS stand-in (its NSWindow): stable for the
// window's life and never reused.
struct NativeWindowRef {
  WindowId id = 0;
  std::string label;
};

class Window {
 public:
  Window(std::shared_ptr<detail::AppCore> core, WindowId id, std::string label);

  const std::string& label() const { return label_; }
  WindowId id() const { return id_; }
  AppHandle app_handle() const;
  bool exists() const;

  // The address of the page now shown (the last navigation that was committed).
  base::Result<url::Url> url() const;

  base::Status show() const;        // GTK: gtk_widget_show + gtk_window_present
  base::Status hide() const;        // GTK: gtk_widget_hide
  base::Status minimize() const;    // GTK: gtk_window_iconify
  base::Status unminimize() const;  // GTK: gtk_window_deiconify
  base::Status set_focus() const;   // GTK: gtk_window_present_with_time
  base::Result<bool> is_focused() const;    // GTK: gtk_window_is_active
  base::Result<bool> is_visible() const;    // GTK: gtk_widget_get_visible
  base::Result<bool> is_minimized() const;  // GTK: GDK_WINDOW_STATE_ICONIFIED of the window state
  // Asks the window to close: the close request goes to the window-event handlers first.
  base::Status close() const;
  // Runs `script` in the page's main frame; does not wait for it to finish.
  base::Status eval(std::string script) const;  // WebKit: webkit_web_view_evaluate_javascript
  base::Status set_zoom(double factor) const;   // WebKit: webkit_web_view_set_zoom_level
  base::Status reload() const;                  // WebKit: webkit_web_view_reload
  base::Status print() const;                   // WebKit: webkit_print_operation_run_dialog
  // The dock badge on macOS; nullopt clears it.
  base::Status set_badge_count(std::optional<std::int64_t> count) const;
  base::Status set_title(std::string title) const;  // GTK: gtk_window_set_title
  base::Result<Geometry> geometry() const;
  base::Status set_geometry(const Geometry& geometry) const;
  // The native window of the macOS stand-in (the title-bar accessory hangs there).
  base::Result<NativeWindowRef> ns_window() const;
  // Shows the accessory in the window's top bar, replacing the one shown (nullopt: none; the bar
  // then looks as it did without one). `on_click` runs on the main thread at each click.
  base::Status set_titlebar_accessory(std::optional<TitlebarAccessorySpec> accessory,
                                      TitlebarAccessoryClick on_click = {}) const;

 private:
  std::shared_ptr<detail::AppCore> core_;
  WindowId id_;
  std::string label_;
};

}  // namespace quillmore::framework

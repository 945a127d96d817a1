#pragma once
// How a backend reports what happens natively: BackendEvents, implemented by the framework and
// called by the backend on the main thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/assets.h"
#include "framework/invoke.h"
#include "framework/menu.h"
#include "framework/types.h"
#include "framework/window.h"
#include "json/json.h"
#include "url/url.h"

namespace quillmore::framework {

// A page's invoke as the web view delivered it. The backend fills in where the calling frame
// really is; the framework decides the rest.
struct IncomingInvoke {
  std::string command;
  json::Json args;
  url::Url frame_url;  // the calling frame's document address
  bool main_frame = true;
  Responder::Deliver deliver;  // hands the answer back to the page (any thread; the backend moves it)
};

// The framework's side: the backend calls these on the main thread.
class BackendEvents {
 public:
  virtual ~BackendEvents() = default;

  // The window manager's close button (or the standard Close Window item). The framework runs the
  // close-request handlers and, unless one prevented it, calls destroy_window.
  virtual void close_requested(WindowId window) = 0;
  // The native window went away without destroy_window.
  virtual void window_destroyed(WindowId window) = 0;
  virtual void window_focus_changed(WindowId window, bool focused) = 0;
  virtual void window_resized(WindowId window, Size inner_size) = 0;
  virtual void window_moved(WindowId window, Position position) = 0;

  // Before the web view loads `url` in its main frame.
  virtual Decision navigation_requested(WindowId window, const url::Url& url) = 0;
  virtual NewWindowResponse new_window_requested(WindowId window, const url::Url& url, const WindowFeatures& features) = 0;
  // May replace the request's destination; a blocked download is cancelled.
  virtual Decision download_requested(WindowId window, DownloadRequested& request) = 0;
  virtual void download_finished(WindowId window, const DownloadFinished& finished) = 0;
  virtual void page_load(WindowId window, const url::Url& url, PageLoadEvent event) = 0;
  // `window.__QUILLMORE__.invoke(command, args)` from a page of the window.
  virtual void invoke(WindowId window, IncomingInvoke invoke) = 0;
  // The web view asks for an asset of the framework's scheme ("quillmore-app://localhost/<path>").
  virtual base::Result<AssetResponse> asset(std::string_view url_path) = 0;

  // A menu item was chosen; `checked` is a check item's state after the click, `window` the window
  // whose menu bar holds the item (0: a status-item menu). Standard items come here too, for the
  // framework to carry out, except the edit items (undo, cut, ...), which are the toolkit's own.
  virtual void menu_item_activated(MenuItemId item, std::optional<bool> checked, WindowId window) = 0;
  // The user clicked the window's title-bar accessory.
  virtual void titlebar_accessory_clicked(WindowId window) = 0;
  // The user opened the running application again (the dock icon).
  virtual void reopen() = 0;
  // The user activated a status item without opening its menu: its secondary activation (a
  // middle click on the indicator).
  virtual void tray_secondary_activated(TrayId tray) = 0;
  // The system handed the application URLs to open (deep links).
  virtual void urls_opened(const std::vector<std::string>& urls) = 0;
  // Something outside the program asked the loop to end; false keeps it running.
  virtual bool exit_requested() = 0;

  // The framework owns the menus; a backend reads them here whenever it draws one, and keeps
  // nothing of them but its widgets.
  virtual std::optional<MenuItemSpec> menu_item(MenuItemId item) const = 0;
  virtual std::vector<MenuItemId> menu_entries(MenuId menu) const = 0;  // in order; empty for an unknown menu
  virtual std::optional<MenuId> app_menu() const = 0;
};

}  // namespace quillmore::framework

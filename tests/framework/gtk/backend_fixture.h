#pragma once
// What the gtk backend's tests on the real desktop share: the desktop they run on (the display and a
// private session bus of the test program's own, set up in backend_fixture.cpp), a recorder of the
// backend's events that plays the framework's side, one backend for a whole suite, and ways to look
// into the widgets it made.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/gtk/backend_impl.h"
#include "framework/standard_items.h"
#include "support/wait_until.h"

namespace quillmore::framework::gtk {

// The test program's own folder (its home and XDG folders are in it) and session bus; the bus
// address is empty when it could not be started.
inline std::string temp_root;
inline std::string bus_address;

using namespace std::chrono_literals;

inline bool spin_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = quillmore::testing::kWaitGuard) {
  // Runs what the loop has ready between checks, and rests only when it has nothing; the bound on
  // the events run at a time lets a busy loop still meet the deadline.
  return quillmore::testing::wait_until(
      [&] {
        for (int ran = 0; !done(); ++ran) {
          if (ran == 100 || !g_main_context_iteration(nullptr, FALSE)) return false;
        }
        return true;
      },
      timeout);
}

inline void spin_for(std::chrono::milliseconds time) {
  spin_until([] { return false; }, time);
}

// --- the framework's side ------------------------------------------------------------------------

struct Recorder : BackendEvents {
  std::vector<WindowId> close_requests;
  std::vector<WindowId> destroyed;
  std::vector<std::string> navigations;
  std::function<Decision(const url::Url&)> allow_navigation = [](const url::Url&) { return Decision::allow; };
  std::vector<std::string> new_windows;
  std::vector<std::pair<std::string, PageLoadEvent>> loads;
  std::vector<IncomingInvoke> invokes;
  std::map<std::string, AssetResponse> assets;
  struct MenuEvent {
    MenuItemId item;
    std::optional<bool> checked;
    WindowId window;
    friend bool operator==(const MenuEvent&, const MenuEvent&) = default;
  };
  std::vector<MenuEvent> menu_events;
  // The framework's menu model, which the backend draws from; a test changes it before it tells
  // the backend, as the framework does.
  std::map<MenuItemId, MenuItemSpec> items;
  std::map<MenuId, std::vector<MenuItemId>> menus;
  std::optional<MenuId> app_menu_id;
  int exit_requests = 0;
  std::function<Decision(DownloadRequested&)> decide_download = [](DownloadRequested&) { return Decision::allow; };
  std::vector<DownloadFinished> finished_downloads;

  void close_requested(WindowId window) override { close_requests.push_back(window); }
  void window_destroyed(WindowId window) override { destroyed.push_back(window); }
  void window_focus_changed(WindowId, bool) override {}
  void window_resized(WindowId, Size) override {}
  void window_moved(WindowId, Position) override {}
  Decision navigation_requested(WindowId, const url::Url& url) override {
    navigations.push_back(url.href());
    return allow_navigation(url);
  }
  NewWindowResponse new_window_requested(WindowId, const url::Url& url, const WindowFeatures&) override {
    new_windows.push_back(url.href());
    return NewWindowResponse::deny();
  }
  Decision download_requested(WindowId, DownloadRequested& request) override { return decide_download(request); }
  void download_finished(WindowId, const DownloadFinished& finished) override { finished_downloads.push_back(finished); }
  void page_load(WindowId, const url::Url& url, PageLoadEvent event) override { loads.emplace_back(url.href(), event); }
  void invoke(WindowId, IncomingInvoke invoke) override { invokes.push_back(std::move(invoke)); }
  base::Result<AssetResponse> asset(std::string_view path) override {
    auto it = assets.find(std::string(path));
    if (it == assets.end()) return base::error("no such asset");
    return it->second;
  }
  void menu_item_activated(MenuItemId item, std::optional<bool> checked, WindowId window) override {
    menu_events.push_back({item, checked, window});
  }
  std::vector<WindowId> accessory_clicks;
  void titlebar_accessory_clicked(WindowId window) override { accessory_clicks.push_back(window); }
  void reopen() override {}
  std::vector<TrayId> secondary_activations;
  void tray_secondary_activated(TrayId tray) override { secondary_activations.push_back(tray); }
  void urls_opened(const std::vector<std::string>&) override {}
  bool exit_requested() override {
    ++exit_requests;
    return false;
  }
  std::optional<MenuItemSpec> menu_item(MenuItemId item) const override {
    auto it = items.find(item);
    return it == items.end() ? std::nullopt : std::optional<MenuItemSpec>(it->second);
  }
  std::vector<MenuItemId> menu_entries(MenuId menu) const override {
    auto it = menus.find(menu);
    return it == menus.end() ? std::vector<MenuItemId>{} : it->second;
  }
  std::optional<MenuId> app_menu() const override { return app_menu_id; }

  const IncomingInvoke* invoked(const std::string& command) const {
    for (const auto& i : invokes) {
      if (i.command == command) return &i;
    }
    return nullptr;
  }
  bool finished(const std::string& url) const {
    for (const auto& [u, e] : loads) {
      if (u == url && e == PageLoadEvent::finished) return true;
    }
    return false;
  }
};

inline constexpr const char* kStartUrl = "quillmore-app://localhost/index.html";

class GtkBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY") || bus_address.empty()) return;
    GtkBackendOptions options;
    options.web_extension_dir = std::string(QUILLMORE_BINARY_DIR) + "/quillmore-webext";
    backend = std::make_shared<GtkBackend>(options);
    recorder = new Recorder;
    ready = bool(backend->init(*recorder));
  }

  // While the desktop is still there: the backend's teardown talks to the display and the bus.
  static void TearDownTestSuite() {
    backend.reset();
    delete recorder;
    recorder = nullptr;
  }

  void SetUp() override {
    if (!ready) GTEST_SKIP() << "needs a display and dbus-daemon";
    *recorder = Recorder{};
    recorder->assets["/index.html"] = {"<!doctype html><title>start</title><p>start page</p>", "text/html"};
  }

  void TearDown() override {
    if (!ready) return;
    for (WindowId id : opened) (void)backend->destroy_window(id);
    opened.clear();
    spin_for(50ms);
  }

  WindowId open(WindowSpec spec = {}, std::string start = kStartUrl) {
    WindowId id = next_id++;
    if (spec.label.empty()) spec.label = "main";
    EXPECT_TRUE(backend->create_window(id, spec, *url::Url::parse(start)));
    opened.push_back(id);
    EXPECT_TRUE(spin_until([&] { return recorder->finished(start); })) << "the page did not load: " << start;
    return id;
  }

  MenuItemId item(MenuItemSpec spec) {
    MenuItemId id = next_id++;
    recorder->items[id] = spec;
    EXPECT_TRUE(backend->create_menu_item(id, spec));
    return id;
  }

  MenuId menu(std::vector<MenuItemId> items) {
    MenuId id = next_id++;
    recorder->menus[id] = items;
    EXPECT_TRUE(backend->create_menu(id, items));
    return id;
  }

  static inline std::shared_ptr<GtkBackend> backend;
  static inline Recorder* recorder = nullptr;
  static inline bool ready = false;
  static inline std::uint64_t next_id = 1;
  std::vector<WindowId> opened;
};

inline std::vector<GtkWidget*> children_of(GtkWidget* container) {
  std::vector<GtkWidget*> out;
  GList* list = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* l = list; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(list);
  return out;
}

// The first widget of the type below `widget`, depth first.
inline GtkWidget* descendant_of_type(GtkWidget* widget, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
  if (!GTK_IS_CONTAINER(widget) || GTK_IS_MENU_SHELL(widget)) return nullptr;
  for (GtkWidget* child : children_of(widget)) {
    if (GtkWidget* found = descendant_of_type(child, type)) return found;
  }
  return nullptr;
}

inline GtkWidget* menubar_of(GtkWindow* window) {
  return descendant_of_type(gtk_bin_get_child(GTK_BIN(window)), GTK_TYPE_MENU_BAR);
}

// The entries a user sees, as a panel shows them: hidden ones left out.
inline std::vector<std::string> labels_of(GtkWidget* shell) {
  std::vector<std::string> out;
  for (GtkWidget* child : children_of(shell)) {
    if (!gtk_widget_get_visible(child)) continue;
    out.push_back(GTK_IS_SEPARATOR_MENU_ITEM(child) ? "—" : gtk_menu_item_get_label(GTK_MENU_ITEM(child)));
  }
  return out;
}

inline GtkWidget* entry_labelled(GtkWidget* shell, const std::string& label) {
  for (GtkWidget* child : children_of(shell)) {
    if (!GTK_IS_SEPARATOR_MENU_ITEM(child) && label == gtk_menu_item_get_label(GTK_MENU_ITEM(child))) return child;
  }
  return nullptr;
}

inline std::vector<GtkWindow*> toplevels_of_type(GType type) {
  std::vector<GtkWindow*> out;
  GList* list = gtk_window_list_toplevels();
  for (GList* l = list; l; l = l->next) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      out.push_back(GTK_WINDOW(l->data));
    }
  }
  g_list_free(list);
  return out;
}

inline MenuItemSpec plain(std::string text, std::optional<std::string> accelerator = std::nullopt) {
  MenuItemSpec spec;
  spec.id = text;
  spec.text = std::move(text);
  if (accelerator) spec.accelerator = Accelerator::parse(*accelerator).value();
  return spec;
}

// As the framework builds them, with the desktop's label and shortcut.
inline MenuItemSpec standard(PredefinedKind kind) {
  MenuItemSpec spec;
  spec.kind = MenuItemKind::predefined;
  spec.predefined = kind;
  spec.text = standard_label(kind, g_get_application_name());
  spec.accelerator = standard_accelerator(kind);
  return spec;
}

}  // namespace quillmore::framework::gtk

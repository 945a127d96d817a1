// The gtk backend on the real desktop (the display and a private session bus of the test's own):
// windows with WebKitGTK web views, the embedded assets, the page-command bridge through the
// web-process extension, navigation and new-window decisions, downloads, menus with shortcuts,
// message dialogs, the AppIndicator status item, notifications and the launcher badge.
// The framework's side is played by a recorder of the backend's events.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "framework/download_folder.h"
#include "framework/gtk/backend_impl.h"
#include "framework/standard_items.h"
#include "support/wait_until.h"

namespace quillmore::framework::gtk {
namespace {

using namespace std::chrono_literals;

// --- the desktop the tests run on ----------------------------------------------------------------

std::string temp_root;
GPid bus_pid = 0;
std::string bus_address;

// Runs before GLib reads any of these, so that the program's folders and bus are the test's own.
class Desktop : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/quillmore-gtk-test-XXXXXX";
    temp_root = mkdtemp(pattern);
    std::string runtime = temp_root + "/runtime";
    ::mkdir(runtime.c_str(), 0700);
    std::filesystem::create_directories(temp_root + "/cache");
    setenv("HOME", temp_root.c_str(), 1);
    setenv("XDG_DATA_HOME", (temp_root + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (temp_root + "/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (temp_root + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // A bus that activates nothing: a service started behind the test's back (the accessibility
    // bus) would outlive it and keep its output open.
    std::string config = "--config-file=" QUILLMORE_SOURCE_DIR "/tests/session-bus.conf";
    const char* argv[] = {"dbus-daemon", config.c_str(), "--nofork", "--print-address=1", "--nopidfile", nullptr};
    gint out = -1;
    // It ends with the test too: one that outlived a test that ended abruptly would keep the test
    // runner waiting on the standard error they share. Our own child, not reaped by GLib: GLib
    // would start it from an intermediate process that ends at once, taking the daemon with it.
    auto end_with_parent = [](gpointer) { ::prctl(PR_SET_PDEATHSIG, SIGKILL); };
    if (g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                 GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), end_with_parent, nullptr,
                                 &bus_pid, nullptr, &out, nullptr, nullptr)) {
      std::string line;
      char c = 0;
      while (::read(out, &c, 1) == 1 && c != '\n') line += c;
      bus_address = line;
      setenv("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str(), 1);
    }
  }
  void TearDown() override {
    if (bus_pid) {
      ::kill(bus_pid, SIGKILL);
      ::waitpid(bus_pid, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(temp_root, ec);
  }
};

const auto* const desktop = ::testing::AddGlobalTestEnvironment(new Desktop);

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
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

void spin_for(std::chrono::milliseconds time) {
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

constexpr const char* kStartUrl = "quillmore-app://localhost/index.html";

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

std::vector<GtkWidget*> children_of(GtkWidget* container) {
  std::vector<GtkWidget*> out;
  GList* list = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* l = list; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(list);
  return out;
}

// The first widget of the type below `widget`, depth first.
GtkWidget* descendant_of_type(GtkWidget* widget, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
  if (!GTK_IS_CONTAINER(widget) || GTK_IS_MENU_SHELL(widget)) return nullptr;
  for (GtkWidget* child : children_of(widget)) {
    if (GtkWidget* found = descendant_of_type(child, type)) return found;
  }
  return nullptr;
}

GtkWidget* menubar_of(GtkWindow* window) {
  return descendant_of_type(gtk_bin_get_child(GTK_BIN(window)), GTK_TYPE_MENU_BAR);
}

// The entries a user sees, as a panel shows them: hidden ones left out.
std::vector<std::string> labels_of(GtkWidget* shell) {
  std::vector<std::string> out;
  for (GtkWidget* child : children_of(shell)) {
    if (!gtk_widget_get_visible(child)) continue;
    out.push_back(GTK_IS_SEPARATOR_MENU_ITEM(child) ? "—" : gtk_menu_item_get_label(GTK_MENU_ITEM(child)));
  }
  return out;
}

GtkWidget* entry_labelled(GtkWidget* shell, const std::string& label) {
  for (GtkWidget* child : children_of(shell)) {
    if (!GTK_IS_SEPARATOR_MENU_ITEM(child) && label == gtk_menu_item_get_label(GTK_MENU_ITEM(child))) return child;
  }
  return nullptr;
}

std::vector<GtkWindow*> toplevels_of_type(GType type) {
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

// --- windows and pages ---------------------------------------------------------------------------

TEST_F(GtkBackendTest, AWindowShowsTheEmbeddedStartPageAtItsSize) {
  WindowSpec spec;
  spec.title = "Quillmore";
  spec.inner_size = Size{1280, 820};
  spec.min_inner_size = Size{1024, 680};
  WindowId id = open(spec);
  GtkWindow* window = backend->native_window(id);
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(gtk_window_get_title(window), "Quillmore");
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(1280, 820));
  EXPECT_EQ(backend->window_is_visible(id).value(), true);
  EXPECT_EQ(backend->window_url(id).value().href(), kStartUrl);
  EXPECT_EQ(recorder->loads.front(), std::make_pair(std::string(kStartUrl), PageLoadEvent::started));

  EXPECT_TRUE(backend->set_window_title(id, "Other"));
  EXPECT_STREQ(gtk_window_get_title(window), "Other");
  EXPECT_TRUE(backend->hide_window(id));
  EXPECT_FALSE(backend->window_is_visible(id).value());
  EXPECT_FALSE(backend->show_window(999999));
}

TEST_F(GtkBackendTest, TheEmbeddedStartPagePaintsWithoutCompositingAndThePageAfterItWithTheViewsOwnPolicy) {
  WindowId id = open();
  auto* view = WEBKIT_WEB_VIEW(descendant_of_type(GTK_WIDGET(backend->native_window(id)), WEBKIT_TYPE_WEB_VIEW));
  ASSERT_NE(view, nullptr);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settings), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  recorder->assets["/later.html"] = {"<!doctype html><title>later</title>", "text/html"};
  const std::string later = "quillmore-app://localhost/later.html";
  EXPECT_TRUE(backend->eval(id, "location.href = '" + later + "'"));
  ASSERT_TRUE(spin_until([&] { return recorder->finished(later); }));
  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settings), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  EXPECT_TRUE(backend->eval(id, "location.href = 'about:blank'"));
  ASSERT_TRUE(spin_until([&] { return recorder->finished("about:blank"); }));
  GObjectPtr<WebKitSettings> fresh(webkit_settings_new());
  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settings),
            webkit_settings_get_hardware_acceleration_policy(fresh.get()));
}

TEST_F(GtkBackendTest, AHiddenWindowLoadsItsPageUnseen) {
  WindowSpec spec;
  spec.visible = false;
  WindowId id = open(spec);
  EXPECT_FALSE(backend->window_is_visible(id).value());
}

TEST_F(GtkBackendTest, TheWindowCloseButtonOnlyAsks) {
  WindowId id = open();
  gtk_window_close(backend->native_window(id));
  ASSERT_TRUE(spin_until([&] { return !recorder->close_requests.empty(); }));
  EXPECT_EQ(recorder->close_requests, std::vector<WindowId>{id});
  EXPECT_NE(backend->native_window(id), nullptr);  // the framework decides whether it goes

  EXPECT_TRUE(backend->destroy_window(id));
  opened.clear();
  EXPECT_EQ(backend->native_window(id), nullptr);
  EXPECT_TRUE(recorder->destroyed.empty());  // a window the framework closed is no news to it
}

TEST_F(GtkBackendTest, HidingTheApplicationHidesWhatWasShownAndShowingBringsOnlyThatBack) {
  WindowSpec first, second, third;
  first.label = "a";
  second.label = "b";
  third.label = "c";
  third.visible = false;
  WindowId a = open(first), b = open(second), c = open(third);
  EXPECT_TRUE(backend->hide_app());
  EXPECT_FALSE(backend->window_is_visible(a).value() || backend->window_is_visible(b).value());
  EXPECT_TRUE(backend->show_app());
  EXPECT_TRUE(backend->window_is_visible(a).value() && backend->window_is_visible(b).value());
  EXPECT_FALSE(backend->window_is_visible(c).value());
}

TEST_F(GtkBackendTest, AnUnknownAssetIsNotServed) {
  recorder->assets["/index.html"] = {
      "<!doctype html><script>fetch('/missing.js').then(function (r) { return 'status ' + r.status; },"
      " function () { return 'failed'; }).then(function (t) { window.__QUILLMORE__.invoke('result', t); });"
      "</script>",
      "text/html"};
  open();
  ASSERT_TRUE(spin_until([&] { return recorder->invoked("result"); }));
  EXPECT_EQ(recorder->invoked("result")->args, "failed");
}

// --- the page-command bridge -----------------------------------------------------------------------

TEST_F(GtkBackendTest, APageCommandIsAnsweredThroughTheRealWebView) {
  WindowSpec spec;
  // Runs before the page's own scripts: the bridge is there already.
  spec.init_scripts.push_back(InitScript{
      "var q = window.__QUILLMORE__;"
      "q.invoke('echo', { n: 1 }).then(function (v) { q.invoke('answered', v); });"
      "q.invoke('refuse', null).catch(function (e) { q.invoke('rejected', String(e)); });",
      true});
  WindowId id = open(spec);
  ASSERT_TRUE(spin_until([&] { return recorder->invoked("echo") && recorder->invoked("refuse"); }));
  const IncomingInvoke& echo = *recorder->invoked("echo");
  EXPECT_EQ(echo.args, json::Json({{"n", 1}}));
  EXPECT_EQ(echo.frame_url.href(), kStartUrl);
  EXPECT_TRUE(echo.main_frame);

  // Answers may come from any thread.
  auto deliver_echo = echo.deliver;
  auto deliver_refuse = recorder->invoked("refuse")->deliver;
  std::thread([=] {
    deliver_echo(InvokeAnswer{true, json::Json({{"n", 2}, {"text", "é\"\\"}}), ""});
    deliver_refuse(InvokeAnswer{false, nullptr, "Command refuse not allowed by ACL"});
  }).join();
  ASSERT_TRUE(spin_until([&] { return recorder->invoked("answered") && recorder->invoked("rejected"); }));
  EXPECT_EQ(recorder->invoked("answered")->args, json::Json({{"n", 2}, {"text", "é\"\\"}}));
  EXPECT_EQ(recorder->invoked("rejected")->args, "Command refuse not allowed by ACL");
  (void)id;
}

TEST_F(GtkBackendTest, ArgumentsNestedTooDeeplyAreRefusedToThePageBeforeTheyAreRead) {
  WindowSpec spec;
  spec.init_scripts.push_back(InitScript{
      "var q = window.__QUILLMORE__, deep = [];"
      "for (var i = 1; i < 5000; i++) deep = [deep];"
      "q.invoke('deep', { data: deep }).then(function () { q.invoke('answered', 'resolved'); },"
      "  function (e) { q.invoke('answered', String(e)); });",
      true});
  open(spec);
  ASSERT_TRUE(spin_until([&] { return recorder->invoked("answered"); }));
  EXPECT_EQ(recorder->invoked("answered")->args, "invalid args for command `deep`: nested deeper than 128 levels");
  EXPECT_FALSE(recorder->invoked("deep"));
}

TEST_F(GtkBackendTest, ScriptsRunInThePageWithoutWaiting) {
  WindowId id = open();
  EXPECT_TRUE(backend->eval(id, "window.__QUILLMORE__.invoke('evaluated', document.title)"));
  ASSERT_TRUE(spin_until([&] { return recorder->invoked("evaluated"); }));
  EXPECT_EQ(recorder->invoked("evaluated")->args, "start");
}

// --- navigation, new windows, downloads ----------------------------------------------------------

TEST_F(GtkBackendTest, ARefusedNavigationLoadsNothing) {
  recorder->allow_navigation = [](const url::Url& url) {
    return url.pathname() != "/refused" ? Decision::allow : Decision::block;
  };
  recorder->assets["/later.html"] = {"<!doctype html><title>later</title>", "text/html"};
  const std::string later = "quillmore-app://localhost/later.html";
  WindowId id = open();
  EXPECT_TRUE(backend->eval(id, "location.href = 'http://127.0.0.1:47/refused'"));
  ASSERT_TRUE(spin_until([&] {
    return std::count(recorder->navigations.begin(), recorder->navigations.end(), "http://127.0.0.1:47/refused") > 0;
  }));
  EXPECT_EQ(backend->window_url(id).value().href(), kStartUrl);
  // Loads of one view come in order: once a later allowed navigation has loaded, a load of the
  // refused address would have been reported before it.
  EXPECT_TRUE(backend->eval(id, "location.href = '" + later + "'"));
  ASSERT_TRUE(spin_until([&] { return recorder->finished(later); }));
  for (const auto& [url, event] : recorder->loads) EXPECT_TRUE(url == kStartUrl || url == later) << url;
}

TEST_F(GtkBackendTest, EveryNewWindowGoesToTheHandlerAndNoneOpens) {
  recorder->assets["/index.html"] = {
      "<!doctype html><a id='l' href='http://127.0.0.1:47/linked' target='_blank'>link</a>", "text/html"};
  WindowId id = open();
  std::size_t windows_before = toplevels_of_type(GTK_TYPE_WINDOW).size();
  EXPECT_TRUE(backend->eval(id, "window.open('http://127.0.0.1:47/opened'); document.getElementById('l').click();"));
  ASSERT_TRUE(spin_until([&] { return recorder->new_windows.size() == 2; }));
  EXPECT_EQ(recorder->new_windows,
            (std::vector<std::string>{"http://127.0.0.1:47/opened", "http://127.0.0.1:47/linked"}));
  // A later request reaching the handler is the moment by which the earlier ones' windows would exist.
  EXPECT_TRUE(backend->eval(id, "window.open('http://127.0.0.1:47/later');"));
  ASSERT_TRUE(spin_until([&] { return recorder->new_windows.size() == 3; }));
  EXPECT_EQ(toplevels_of_type(GTK_TYPE_WINDOW).size(), windows_before);
}

TEST_F(GtkBackendTest, ADownloadGoesWhereTheHandlerSaysAndItsEndIsReported) {
  auto folder = std::filesystem::path(temp_root) / "chosen";
  std::filesystem::create_directories(folder);
  std::vector<std::filesystem::path> proposed;
  recorder->decide_download = [&](DownloadRequested& requested) {
    proposed.push_back(requested.destination);
    if (requested.destination.filename() == "refused.txt") return Decision::block;
    requested.destination = folder / (requested.destination.filename() == "report.txt" ? "report (2).txt" : "later.txt");
    return Decision::allow;
  };
  WindowId id = open();
  auto save = [&](const char* name) {
    EXPECT_TRUE(backend->eval(id, std::string("var a = document.createElement('a');"
                                              " a.href = 'data:text/plain,hello%20world'; a.download = '") +
                                      name + "'; a.click();"));
  };
  save("refused.txt");
  ASSERT_TRUE(spin_until([&] { return proposed.size() == 1; }));
  save("report.txt");
  ASSERT_TRUE(spin_until([&] { return !recorder->finished_downloads.empty(); }));
  // A later download's end is the moment by which a word about the refused one would have come.
  save("later.txt");
  ASSERT_TRUE(spin_until([&] { return recorder->finished_downloads.size() == 2; }));
  ASSERT_EQ(proposed.size(), 3u);
  EXPECT_EQ(proposed[0].filename(), "refused.txt");
  EXPECT_EQ(recorder->finished_downloads[1].path, folder / "later.txt");  // a refused download ends without a word
  const DownloadFinished& done = recorder->finished_downloads[0];
  EXPECT_TRUE(done.success);
  EXPECT_EQ(done.url, "data:text/plain,hello%20world");
  EXPECT_EQ(done.path, folder / "report (2).txt");
  std::ifstream saved(folder / "report (2).txt");
  std::stringstream content;
  content << saved.rdbuf();
  EXPECT_EQ(content.str(), "hello world");
}

TEST_F(GtkBackendTest, ADownloadIsWrittenAsideAndPlacedWithoutReplacingAnything) {
  auto folder = std::filesystem::path(temp_root) / "placed";
  std::filesystem::create_directories(folder);
  auto write = [](const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; };
  auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  write(folder / "plain.txt", "plain");  // there before, and no other name is tried
  write(folder / "taken.txt", "taken");  // there before; the handler's way finds the next name
  std::vector<std::filesystem::path> written;
  recorder->decide_download = [&](DownloadRequested& requested) {
    requested.destination = folder / requested.destination.filename();
    if (requested.destination.filename() == "taken.txt") {
      requested.place = [&](const std::filesystem::path& file) -> base::Result<std::filesystem::path> {
        written.push_back(file);
        for (const char* name : {"taken.txt", "taken (2).txt"}) {
          auto moved = move_without_replacing(file, folder / name);
          if (!moved) return base::error(moved.error());
          if (*moved) return folder / name;
        }
        return base::error("all taken");
      };
    }
    return Decision::allow;
  };
  WindowId id = open();
  for (const char* name : {"free.txt", "plain.txt", "taken.txt"}) {
    const auto before = recorder->finished_downloads.size();
    EXPECT_TRUE(backend->eval(id, std::string("var a = document.createElement('a');"
                                              " a.href = 'data:text/plain,hello%20world'; a.download = '") +
                                      name + "'; a.click();"));
    ASSERT_TRUE(spin_until([&] { return recorder->finished_downloads.size() == before + 1; })) << name;
  }
  const auto& ends = recorder->finished_downloads;
  EXPECT_TRUE(ends[0].success);
  EXPECT_EQ(ends[0].path, folder / "free.txt");
  EXPECT_EQ(read(folder / "free.txt"), "hello world");
  EXPECT_FALSE(ends[1].success);
  EXPECT_EQ(ends[1].path, folder / "plain.txt");  // the name it was meant for
  EXPECT_EQ(read(folder / "plain.txt"), "plain");
  EXPECT_TRUE(ends[2].success);
  EXPECT_EQ(ends[2].path, folder / "taken (2).txt");
  EXPECT_EQ(read(folder / "taken (2).txt"), "hello world");
  EXPECT_EQ(read(folder / "taken.txt"), "taken");
  // Written in a private folder beside the destination, which is gone with the download.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].parent_path().parent_path(), folder);
  EXPECT_EQ(written[0].parent_path().filename().string().front(), '.');
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"free.txt", "plain.txt", "taken (2).txt", "taken.txt"}));
}

// --- menus ---------------------------------------------------------------------------------------

MenuItemSpec plain(std::string text, std::optional<std::string> accelerator = std::nullopt) {
  MenuItemSpec spec;
  spec.id = text;
  spec.text = std::move(text);
  if (accelerator) spec.accelerator = Accelerator::parse(*accelerator).value();
  return spec;
}

// As the framework builds them, with the desktop's label and shortcut.
MenuItemSpec standard(PredefinedKind kind) {
  MenuItemSpec spec;
  spec.kind = MenuItemKind::predefined;
  spec.predefined = kind;
  spec.text = standard_label(kind, g_get_application_name());
  spec.accelerator = standard_accelerator(kind);
  return spec;
}

TEST_F(GtkBackendTest, TheApplicationMenuIsAMenuBarWithWorkingShortcuts) {
  MenuItemId reload = item(plain("Reload", "CmdOrCtrl+R"));
  MenuItemId home = item(plain("Home", "CmdOrCtrl+Shift+H"));
  MenuItemSpec check = plain("Start at Login");
  check.kind = MenuItemKind::check;
  MenuItemId autostart = item(check);
  MenuItemId services = item(standard(PredefinedKind::services));
  MenuItemId close = item(standard(PredefinedKind::close_window));
  MenuItemId quit = item(standard(PredefinedKind::quit));
  MenuId view_menu = menu({reload, home, item(standard(PredefinedKind::select_all)),
                           item(standard(PredefinedKind::separator)), autostart,
                           item(standard(PredefinedKind::separator)), services,
                           item(standard(PredefinedKind::separator)), close, quit});
  MenuItemSpec submenu;
  submenu.kind = MenuItemKind::submenu;
  submenu.text = "View";
  submenu.submenu = view_menu;
  MenuId root = menu({item(submenu)});
  WindowId id = open();
  recorder->app_menu_id = root;
  ASSERT_TRUE(backend->set_app_menu(root));

  GtkWindow* window = backend->native_window(id);
  GtkWidget* bar = menubar_of(window);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(labels_of(bar), std::vector<std::string>{"View"});
  GtkWidget* view = gtk_menu_item_get_submenu(GTK_MENU_ITEM(entry_labelled(bar, "View")));
  // Services has no counterpart here, and leaving it out leaves one line, not two.
  EXPECT_EQ(labels_of(view), (std::vector<std::string>{"Reload", "Home", "Select All", "—", "Start at Login", "—",
                                                       "Close Window", "Quit " + std::string(g_get_application_name())}));

  // Shortcuts: "CmdOrCtrl" is Control.
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_r, GDK_CONTROL_MASK));
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_h, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_w, GDK_CONTROL_MASK));
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_q, GDK_CONTROL_MASK));
  // Standard items are reported with the window whose menu bar holds them, for the framework to
  // carry out; the edit items are the web view's own and reported to no one.
  EXPECT_EQ(recorder->menu_events, (std::vector<Recorder::MenuEvent>{{reload, std::nullopt, id},
                                                                     {home, std::nullopt, id},
                                                                     {close, std::nullopt, id},
                                                                     {quit, std::nullopt, id}}));
  EXPECT_TRUE(recorder->close_requests.empty());
  EXPECT_EQ(recorder->exit_requests, 0);
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_a, GDK_CONTROL_MASK));
  EXPECT_EQ(recorder->menu_events.size(), 4u);

  // A click on a check item reports its new state; the program setting it reports nothing.
  gtk_menu_item_activate(GTK_MENU_ITEM(entry_labelled(view, "Start at Login")));
  EXPECT_EQ(recorder->menu_events.back(), (Recorder::MenuEvent{autostart, true, id}));
  std::size_t events = recorder->menu_events.size();
  EXPECT_TRUE(backend->menu_item_set_checked(autostart, false));
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(entry_labelled(view, "Start at Login"))));
  EXPECT_EQ(recorder->menu_events.size(), events);

  EXPECT_TRUE(backend->menu_item_set_text(reload, "Reload Page"));
  EXPECT_TRUE(backend->menu_item_set_enabled(home, false));
  EXPECT_NE(entry_labelled(view, "Reload Page"), nullptr);
  EXPECT_FALSE(gtk_widget_get_sensitive(entry_labelled(view, "Home")));
  EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_h,
                                         GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
}

TEST_F(GtkBackendTest, TheTitlebarAccessoryIsAnOrangeButtonAtTheRightEndOfTheMenuBarsRow) {
  MenuItemSpec submenu;
  submenu.kind = MenuItemKind::submenu;
  submenu.text = "View";
  submenu.submenu = menu({item(plain("Reload"))});
  MenuId root = menu({item(submenu)});
  WindowId id = open();
  recorder->app_menu_id = root;
  ASSERT_TRUE(backend->set_app_menu(root));
  GtkWindow* window = backend->native_window(id);
  gtk_widget_show(GTK_WIDGET(window));
  GtkWidget* bar = menubar_of(window);
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_allocated_width(bar) > 100; }));
  EXPECT_EQ(descendant_of_type(gtk_bin_get_child(GTK_BIN(window)), GTK_TYPE_BUTTON), nullptr);

  const std::string tooltip = "Click to turn notifications on.";
  ASSERT_TRUE(backend->set_titlebar_accessory(
      id, TitlebarAccessorySpec{"Notifications are off", "notifications-disabled-symbolic", tooltip, true}));
  auto* button = descendant_of_type(gtk_bin_get_child(GTK_BIN(window)), GTK_TYPE_BUTTON);
  ASSERT_NE(button, nullptr);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Notifications are off");
  char* shown_tooltip = gtk_widget_get_tooltip_text(button);
  EXPECT_EQ(std::string(shown_tooltip ? shown_tooltip : ""), tooltip);
  g_free(shown_tooltip);
  GtkWidget* image = gtk_button_get_image(GTK_BUTTON(button));
  ASSERT_NE(image, nullptr);
  const char* icon = nullptr;
  gtk_image_get_icon_name(GTK_IMAGE(image), &icon, nullptr);
  EXPECT_STREQ(icon, "notifications-disabled-symbolic");
  GdkRGBA background{};
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_allocated_width(button) > 1; }));
  // On the menu bar's row, to its right, at the window's right end.
  GtkAllocation bar_at{}, button_at{};
  gtk_widget_get_allocation(bar, &bar_at);
  gtk_widget_get_allocation(button, &button_at);
  int bar_x = 0, bar_y = 0, button_x = 0, button_y = 0;
  gtk_widget_translate_coordinates(bar, GTK_WIDGET(window), 0, 0, &bar_x, &bar_y);
  gtk_widget_translate_coordinates(button, GTK_WIDGET(window), 0, 0, &button_x, &button_y);
  EXPECT_GE(button_x, bar_x + bar_at.width);
  EXPECT_GT(button_x + button_at.width, gtk_widget_get_allocated_width(GTK_WIDGET(window)) - 20);
  EXPECT_LT(button_y, bar_y + bar_at.height);
  const int beside_button = bar_at.width;
  // The orange of the warning.
  GtkStyleContext* style = gtk_widget_get_style_context(button);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_get_background_color(style, gtk_style_context_get_state(style), &background);
  G_GNUC_END_IGNORE_DEPRECATIONS
  EXPECT_GT(background.red, 0.9);
  EXPECT_GT(background.green, 0.5);
  EXPECT_LT(background.blue, 0.1);

  gtk_button_clicked(GTK_BUTTON(button));
  EXPECT_EQ(recorder->accessory_clicks, std::vector<WindowId>{id});

  // Replaced, then removed: the menu bar has its whole row again.
  ASSERT_TRUE(backend->set_titlebar_accessory(id, TitlebarAccessorySpec{"Notification banners are off", "", "", true}));
  button = descendant_of_type(gtk_bin_get_child(GTK_BIN(window)), GTK_TYPE_BUTTON);
  ASSERT_NE(button, nullptr);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Notification banners are off");
  EXPECT_EQ(gtk_button_get_image(GTK_BUTTON(button)), nullptr);
  ASSERT_TRUE(backend->set_titlebar_accessory(id, std::nullopt));
  EXPECT_EQ(descendant_of_type(gtk_bin_get_child(GTK_BIN(window)), GTK_TYPE_BUTTON), nullptr);
  EXPECT_TRUE(spin_until([&] { return gtk_widget_get_allocated_width(bar) > beside_button; }));
  EXPECT_EQ(recorder->accessory_clicks.size(), 1u);
  EXPECT_FALSE(backend->set_titlebar_accessory(999, std::nullopt));
}

TEST_F(GtkBackendTest, ItemsMovedInAndOutOfAMenuShowEverywhereItIs) {
  MenuItemId open_main = item(plain("Open Quillmore"));
  MenuItemId warning = item(plain("Notifications are off: Turn On…"));
  MenuId tray_menu = menu({open_main});
  MenuId root = menu({[&] {
    MenuItemSpec submenu;
    submenu.kind = MenuItemKind::submenu;
    submenu.text = "Window";
    submenu.submenu = tray_menu;
    return item(submenu);
  }()});
  WindowSpec a, b;
  a.label = "a";
  b.label = "b";
  WindowId first = open(a), second = open(b);
  recorder->app_menu_id = root;
  ASSERT_TRUE(backend->set_app_menu(root));
  recorder->menus[tray_menu].insert(recorder->menus[tray_menu].begin(), warning);
  ASSERT_TRUE(backend->menu_insert(tray_menu, warning, 0));
  for (WindowId id : {first, second}) {
    GtkWidget* bar = menubar_of(backend->native_window(id));
    GtkWidget* shown = gtk_menu_item_get_submenu(GTK_MENU_ITEM(entry_labelled(bar, "Window")));
    EXPECT_EQ(labels_of(shown), (std::vector<std::string>{"Notifications are off: Turn On…", "Open Quillmore"}));
  }
  recorder->menus[tray_menu] = {open_main};
  ASSERT_TRUE(backend->menu_remove(tray_menu, warning));
  GtkWidget* bar = menubar_of(backend->native_window(second));
  EXPECT_EQ(labels_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(entry_labelled(bar, "Window")))),
            std::vector<std::string>{"Open Quillmore"});
}

// --- status item, dialogs, notifications, badge --------------------------------------------------

// A middle click reaches the indicator as SecondaryActivate, which activates the item it was given,
// but only a visible, sensitive one inside its menu: that item stays out of sight under a hidden
// entry, and every new menu brings its own.
TEST_F(GtkBackendTest, TheStatusItemsSecondaryActivationIsReportedAsItsOwn) {
  MenuItemId open_main = item(plain("Open Quillmore"));
  TraySpec spec;
  spec.id = "secondary";
  spec.menu = menu({open_main});
  TrayId id = next_id++;
  ASSERT_TRUE(backend->create_tray(id, spec));
  AppIndicator* indicator = backend->native_indicator(id);
  ASSERT_NE(indicator, nullptr);
  for (std::size_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    GtkWidget* shown = GTK_WIDGET(app_indicator_get_menu(indicator));
    GtkWidget* target = app_indicator_get_secondary_activate_target(indicator);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(target));
    EXPECT_TRUE(gtk_widget_get_sensitive(target));
    GtkWidget* holder = gtk_menu_get_attach_widget(GTK_MENU(gtk_widget_get_parent(target)));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(gtk_widget_get_parent(holder), shown);
    EXPECT_FALSE(gtk_widget_get_visible(holder));
    EXPECT_EQ(labels_of(shown), std::vector<std::string>{"Open Quillmore"});

    EXPECT_TRUE(gtk_widget_activate(target));
    EXPECT_EQ(recorder->secondary_activations, std::vector<TrayId>(round, id));
    ASSERT_TRUE(backend->tray_set_menu(id, spec.menu));
  }
  EXPECT_TRUE(recorder->menu_events.empty());
}

TEST_F(GtkBackendTest, TheStatusItemRunsWithoutAnIndicatorHost) {
  MenuItemId open_main = item(plain("Open Quillmore"));
  TraySpec spec;
  spec.id = "main";
  spec.icon = Image::from_rgba(std::vector<std::uint8_t>(2 * 2 * 4, 0x80), 2, 2).value();
  spec.icon_as_template = true;
  spec.tooltip = "Quillmore";
  spec.menu = menu({open_main});
  TrayId id = next_id++;
  ASSERT_TRUE(backend->create_tray(id, spec));
  AppIndicator* indicator = backend->native_indicator(id);
  ASSERT_NE(indicator, nullptr);
  EXPECT_STREQ(app_indicator_get_title(indicator), "Quillmore");
  EXPECT_EQ(labels_of(GTK_WIDGET(app_indicator_get_menu(indicator))), std::vector<std::string>{"Open Quillmore"});

  // The icon is a PNG that only this user can read, in a folder only this user can enter.
  auto icon = backend->tray_icon_file(id);
  std::ifstream png(icon, std::ios::binary);
  std::string signature(8, '\0');
  png.read(signature.data(), 8);
  EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
  struct stat file_info {}, folder_info {};
  ASSERT_EQ(::stat(icon.c_str(), &file_info), 0);
  ASSERT_EQ(::stat(icon.parent_path().c_str(), &folder_info), 0);
  EXPECT_EQ(file_info.st_mode & 0777, 0600u);
  EXPECT_EQ(folder_info.st_mode & 0777, 0700u);

  EXPECT_TRUE(backend->tray_set_title(id, std::string("3")));
  EXPECT_STREQ(app_indicator_get_label(indicator), "3");
  EXPECT_TRUE(backend->tray_set_tooltip(id, std::string("Quillmore · 3 conversations waiting for you")));
  EXPECT_STREQ(app_indicator_get_title(indicator), "Quillmore · 3 conversations waiting for you");
  EXPECT_TRUE(backend->tray_set_icon(id, Image::from_rgba(std::vector<std::uint8_t>(4, 0), 1, 1).value(), false));
  EXPECT_FALSE(std::filesystem::exists(icon));  // the old picture does not pile up
  EXPECT_TRUE(std::filesystem::exists(backend->tray_icon_file(id)));
  spin_for(200ms);  // the indicator looks for a host on the bus and finds none
}

TEST_F(GtkBackendTest, ThePillsAreDrawnIntoTheStatusItemsPictureRightOfTheIcon) {
  TraySpec spec;
  spec.id = "pills";
  spec.icon = Image::from_rgba(std::vector<std::uint8_t>(44 * 44 * 4, 0), 44, 44).value();  // transparent
  TrayId id = next_id++;
  ASSERT_TRUE(backend->create_tray(id, spec));
  const Rgb red{255, 59, 48}, blue{0, 122, 255};
  ASSERT_TRUE(backend->tray_set_pills(id, {TrayPill{"2", red}, TrayPill{"99+", blue}}));

  ErrorPtr error;
  GObjectPtr<GdkPixbuf> picture(gdk_pixbuf_new_from_file(backend->tray_icon_file(id).c_str(), error.out()));
  ASSERT_TRUE(picture) << (error ? error->message : "");
  const int width = gdk_pixbuf_get_width(picture.get());
  EXPECT_EQ(gdk_pixbuf_get_height(picture.get()), 44);
  // At the icon's scale of 2: 18 points for the one-digit pill, more for "99+".
  EXPECT_GT(width, 44 + 36 + 36);
  const int channels = gdk_pixbuf_get_n_channels(picture.get());
  const int stride = gdk_pixbuf_get_rowstride(picture.get());
  const guchar* pixels = gdk_pixbuf_get_pixels(picture.get());
  auto pixel = [&](int x, int y) {
    const guchar* p = pixels + y * stride + x * channels;
    return std::tuple<int, int, int, int>(p[0], p[1], p[2], channels == 4 ? p[3] : 255);
  };
  auto is = [](std::tuple<int, int, int, int> p, Rgb c) {
    auto [r, g, b, a] = p;
    return a == 255 && std::abs(r - c.red) < 8 && std::abs(g - c.green) < 8 && std::abs(b - c.blue) < 8;
  };
  int first_red = -1, last_red = -1, first_blue = -1, white = 0;
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < 44; ++y) {
      auto p = pixel(x, y);
      if (is(p, red)) {
        if (first_red < 0) first_red = x;
        last_red = x;
      }
      if (is(p, blue) && first_blue < 0) first_blue = x;
      if (is(p, Rgb{255, 255, 255})) ++white;
    }
  }
  // The icon's columns stay the icon's; the red field starts 3 points after it, the blue one after red.
  EXPECT_GE(first_red, 44 + 6);
  EXPECT_LE(first_red, 44 + 6 + 3);
  EXPECT_GT(first_blue, last_red);
  EXPECT_GT(white, 20) << "the labels are drawn in white";
  EXPECT_EQ(std::get<3>(pixel(45, 22)), 0) << "the gap before a pill stays clear";

  // Without pills the picture is the icon again.
  ASSERT_TRUE(backend->tray_set_pills(id, {}));
  GObjectPtr<GdkPixbuf> plain(gdk_pixbuf_new_from_file(backend->tray_icon_file(id).c_str(), error.out()));
  ASSERT_TRUE(plain);
  EXPECT_EQ(gdk_pixbuf_get_width(plain.get()), 44);
}

TEST_F(GtkBackendTest, AMessageDialogAnswersWithoutBlockingTheLoop) {
  struct Case {
    MessageButtons buttons;
    int response;
    std::vector<std::string> button_labels;
    bool answer;
  };
  const Case cases[] = {
      {MessageButtons::ok_custom("Got it"), GTK_RESPONSE_OK, {"Got it"}, true},
      {MessageButtons::ok_cancel_custom("Install", "Later"), GTK_RESPONSE_CANCEL, {"Later", "Install"}, false},
      {MessageButtons::yes_no(), GTK_RESPONSE_YES, {"_No", "_Yes"}, true},
      {MessageButtons::ok_cancel(), GTK_RESPONSE_DELETE_EVENT, {"_Cancel", "_OK"}, false},
  };
  for (const auto& c : cases) {
    std::optional<bool> answer;
    MessageDialogSpec spec{MessageKind::info, "Quillmore keeps running", "It stays in the panel.", c.buttons};
    ASSERT_TRUE(backend->show_message_dialog(next_id++, spec, [&](bool ok) { answer = ok; }));
    auto dialogs = toplevels_of_type(GTK_TYPE_MESSAGE_DIALOG);
    ASSERT_EQ(dialogs.size(), 1u);
    GtkWindow* dialog = dialogs[0];
    EXPECT_STREQ(gtk_window_get_title(dialog), "Quillmore keeps running");
    gchar* text = nullptr;
    gchar* secondary = nullptr;
    g_object_get(dialog, "text", &text, "secondary-text", &secondary, nullptr);
    EXPECT_STREQ(text, "Quillmore keeps running");
    EXPECT_STREQ(secondary, "It stays in the panel.");
    g_free(text);
    g_free(secondary);
    std::vector<std::string> labels;
    // A message dialog keeps its buttons in the action area, which GTK 3 still offers to read.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* action_area = gtk_dialog_get_action_area(GTK_DIALOG(dialog));
    G_GNUC_END_IGNORE_DEPRECATIONS
    for (GtkWidget* button : children_of(action_area)) {
      labels.push_back(gtk_button_get_label(GTK_BUTTON(button)));
    }
    EXPECT_EQ(labels, c.button_labels);
    EXPECT_FALSE(answer.has_value());
    gtk_dialog_response(GTK_DIALOG(dialog), c.response);
    EXPECT_EQ(answer, c.answer);
    EXPECT_TRUE(toplevels_of_type(GTK_TYPE_MESSAGE_DIALOG).empty());
  }
}

// A notification service and a launcher on the test's bus, run on a thread of their own: the
// backend sends to them without waiting, and its main loop takes in their answers.
class SessionServices {
 public:
  struct Notified {
    std::string summary, body, sound, desktop_entry;
  };
  struct Badge {
    std::string app;
    std::int64_t count = -1;
    bool visible = false;
  };

  SessionServices() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return ready_; });
  }
  ~SessionServices() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  std::vector<Notified> notified() {
    std::lock_guard lock(mutex_);
    return notified_;
  }
  std::vector<Badge> badges() {
    std::lock_guard lock(mutex_);
    return badges_;
  }

 private:
  static constexpr const char* kInterface = R"(<node><interface name='org.freedesktop.Notifications'>
    <method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
      <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
      <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/></method>
    <method name='GetCapabilities'><arg type='as' direction='out'/></method>
    <method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>
      <arg type='s' direction='out'/><arg type='s' direction='out'/></method>
    <method name='CloseNotification'><arg type='u' direction='in'/></method>
  </interface></node>)";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SessionServices*>(data);
    if (g_strcmp0(method, "Notify") == 0) {
      const char *app, *icon, *summary, *body;
      guint replaces;
      GVariant *actions, *hints;
      gint timeout;
      g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                    &timeout);
      Notified n{summary, body, "", ""};
      const char* text = nullptr;
      if (g_variant_lookup(hints, "sound-name", "&s", &text)) n.sound = text;
      if (g_variant_lookup(hints, "desktop-entry", "&s", &text)) n.desktop_entry = text;
      g_variant_unref(actions);
      g_variant_unref(hints);
      {
        std::lock_guard lock(self->mutex_);
        self->notified_.push_back(n);
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    } else if (g_strcmp0(method, "GetCapabilities") == 0) {
      const char* caps[] = {"body", "sound", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "test", "1", "1.2"));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  static void on_badge(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer data) {
    auto* self = static_cast<SessionServices*>(data);
    const char* app = nullptr;
    GVariant* properties = nullptr;
    g_variant_get(parameters, "(&s@a{sv})", &app, &properties);
    Badge badge{app};
    gint64 count = 0;
    gboolean visible = FALSE;
    if (g_variant_lookup(properties, "count", "x", &count)) badge.count = count;
    if (g_variant_lookup(properties, "count-visible", "b", &visible)) badge.visible = visible;
    g_variant_unref(properties);
    std::lock_guard lock(self->mutex_);
    self->badges_.push_back(badge);
  }

  static void on_name(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<SessionServices*>(data);
    std::lock_guard lock(self->mutex_);
    self->ready_ = true;
    self->started_.notify_all();
  }

  void run() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    g_dbus_connection_signal_subscribe(bus, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_badge, this, nullptr);
    guint owner = g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                               on_name, nullptr, this, nullptr);
    g_main_loop_run(loop_);
    g_bus_unown_name(owner);
    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable started_;
  bool ready_ = false;
  std::vector<Notified> notified_;
  std::vector<Badge> badges_;
};

TEST_F(GtkBackendTest, NotificationsGoToTheServiceWithoutWaitingAndCarryTheirSound) {
  SessionServices services;
  ASSERT_TRUE(backend->show_notification(NotificationSpec{"New message", "A customer wants a person", "notification"}));
  ASSERT_TRUE(backend->show_notification(NotificationSpec{"Saved to Downloads", "report.pdf", std::nullopt}));
  ASSERT_TRUE(spin_until([&] { return services.notified().size() >= 2; }));
  auto notified = services.notified();
  ASSERT_EQ(notified.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{notified[0].summary, notified[0].body, notified[0].sound}),
            (std::vector<std::string>{"New message", "A customer wants a person", "notification"}));
  EXPECT_EQ(notified[0].desktop_entry, g_get_prgname());
  EXPECT_EQ(notified[1].sound, "");
}

TEST_F(GtkBackendTest, TheBadgeIsAnnouncedToLaunchers) {
  SessionServices services;
  WindowId id = open();
  // Counts set in one turn of the main loop: the latest is announced, once.
  ASSERT_TRUE(backend->set_badge_count(id, 3));
  ASSERT_TRUE(backend->set_badge_count(id, 7));
  ASSERT_TRUE(spin_until([&] { return services.badges().size() == 1; }));
  ASSERT_TRUE(backend->set_badge_count(id, std::nullopt));
  ASSERT_TRUE(spin_until([&] { return services.badges().size() == 2; }));
  auto badges = services.badges();
  EXPECT_EQ((std::tuple{badges[0].app, badges[0].count, badges[0].visible}),
            (std::tuple{std::string("application://quillmore.desktop"), std::int64_t(7), true}));
  EXPECT_FALSE(badges[1].visible);
}

// --- the backend's own end ----------------------------------------------------------------------

// A backend of the test's own, which the test ends.
class GtkBackendLifetimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || bus_address.empty()) GTEST_SKIP() << "needs a display and dbus-daemon";
    backend = start_backend();
  }

  std::shared_ptr<GtkBackend> start_backend() {
    GtkBackendOptions options;
    options.web_extension_dir = std::string(QUILLMORE_BINARY_DIR) + "/quillmore-webext";
    auto started = std::make_shared<GtkBackend>(options);
    EXPECT_TRUE(started->init(recorder));
    recorder.assets["/index.html"] = {"<!doctype html><title>start</title><p>start page</p>", "text/html"};
    return started;
  }

  static std::vector<std::string> tray_folders() {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(g_get_user_runtime_dir())) {
      if (entry.path().filename().string().find("-tray-") != std::string::npos) {
        found.push_back(entry.path().filename().string());
      }
    }
    return found;
  }

  Recorder recorder;
  std::shared_ptr<GtkBackend> backend;
};

void note_finalised(gpointer gone, GObject*) { *static_cast<bool*>(gone) = true; }

TEST_F(GtkBackendLifetimeTest, ItsEndReleasesTheWebContextAndTheWindowsAndDisconnectsItself) {
  WindowSpec spec;
  spec.label = "main";
  ASSERT_TRUE(backend->create_window(1, spec, *url::Url::parse(kStartUrl)));
  ASSERT_TRUE(spin_until([&] { return recorder.finished(kStartUrl); }));
  bool context_gone = false, window_gone = false, view_gone = false;
  WebKitWebContext* context = backend->native_web_context();
  g_object_weak_ref(G_OBJECT(context), note_finalised, &context_gone);
  g_object_weak_ref(G_OBJECT(backend->native_window(1)), note_finalised, &window_gone);
  g_object_weak_ref(G_OBJECT(backend->window_entry(1)->view), note_finalised, &view_gone);
  GtkBackend* ended = backend.get();

  // Held a little longer than the backend holds it, so that its handlers can be looked for.
  auto held = ref_object(context);
  backend.reset();
  EXPECT_EQ(g_signal_handler_find(held.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, ended), 0u)
      << "a handler of the web context still reaches the ended backend";
  held.reset();
  EXPECT_TRUE(spin_until([&] { return context_gone && window_gone && view_gone; }))
      << "context " << context_gone << ", window " << window_gone << ", view " << view_gone;
  EXPECT_TRUE(recorder.destroyed.empty()) << "an ended backend reports nothing";
}

TEST_F(GtkBackendLifetimeTest, NoStatusItemIconOutlivesTheRun) {
  TraySpec spec;
  spec.id = "main";
  spec.icon = Image::from_rgba(std::vector<std::uint8_t>(2 * 2 * 4, 0x80), 2, 2).value();
  ASSERT_TRUE(backend->create_tray(1, spec));
  ASSERT_TRUE(std::filesystem::exists(backend->tray_icon_file(1)));
  bool old_menu_gone = false, menu_gone = false;
  g_object_weak_ref(G_OBJECT(app_indicator_get_menu(backend->native_indicator(1))), note_finalised, &old_menu_gone);
  ASSERT_TRUE(backend->tray_set_menu(1, 0));
  EXPECT_TRUE(old_menu_gone) << "a replaced status-item menu stays alive";
  g_object_weak_ref(G_OBJECT(app_indicator_get_menu(backend->native_indicator(1))), note_finalised, &menu_gone);

  // A run that was killed left its icons behind.
  pid_t killed = ::fork();
  if (killed == 0) ::_exit(0);
  ::waitpid(killed, nullptr, 0);
  auto left_behind = std::filesystem::path(g_get_user_runtime_dir()) / fmt::format("quillmore-tray-{}", killed);
  std::filesystem::create_directory(left_behind);
  std::ofstream(left_behind / "icon-1-1.png") << "png";

  backend.reset();
  EXPECT_TRUE(menu_gone);
  EXPECT_EQ(tray_folders(), std::vector<std::string>{left_behind.filename().string()});
  backend = start_backend();
  EXPECT_EQ(tray_folders(), std::vector<std::string>{}) << "the next run removes what the killed one left";
}

}  // namespace
}  // namespace quillmore::framework::gtk

// The application and its handle: managed state, plugins in order with their options, the setup
// callback, main-thread posting, exit and restart, the weak handle.

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "framework/plugins/autostart/plugin_autostart.h"
#include "framework/plugins/deep_link/plugin_deep_link.h"
#include "framework/plugins/dialog/plugin_dialog.h"
#include "framework/plugins/notification/plugin_notification.h"
#include "framework/plugins/opener/plugin_opener.h"
#include "framework/plugins/os/plugin_os.h"
#include "framework/plugins/process/plugin_process.h"
#include "framework/plugins/single_instance/plugin_single_instance.h"
#include "framework/plugins/store/plugin_store.h"
#include "framework/plugins/store/store.h"
#include "framework/plugins/updater/plugin_updater.h"
#include "framework/plugins/window_state/plugin_window_state.h"
#include "support/capture_stderr.h"
#include "support/framework_test_support.h"
#include "support/wait_until.h"

namespace quillmore::framework {
namespace {

using test::TestApp;

// State is looked up by type, so Counter and Other are kept apart; Other is never registered.
struct Counter {
  int value = 0;
};
struct Other {};

// manage returns false for a second value of a type already held and keeps the first shared
// pointer.
TEST(ManagedStateTest, TheFirstRegistrationWinsAndAFetchBeforeItFindsNothing) {
  TestApp app;
  AppHandle handle = app.handle();
  EXPECT_EQ(handle.state<Counter>(), nullptr);

  auto first = std::make_shared<Counter>(Counter{1});
  EXPECT_TRUE(handle.manage(first));
  EXPECT_FALSE(handle.manage(std::make_shared<Counter>(Counter{2})));
  EXPECT_EQ(handle.state<Counter>(), first);
  EXPECT_EQ(handle.state<Counter>()->value, 1);
  EXPECT_EQ(handle.state<Other>(), nullptr);

  std::shared_ptr<Counter> seen;
  // A lookup from another thread returns the same pointer, so state is not tied to the main
  // thread.
  std::thread([&] { seen = handle.state<Counter>(); }).join();
  EXPECT_EQ(seen, first);
}

// plugins() lists the plugins in the order b.plugin added them, eleven here.
TEST(PluginRegistryTest, PluginsInitialiseInOrderWithTheirOptions) {
  TestApp app([](AppBuilder& b) {
    b.plugin(std::make_shared<SingleInstancePlugin>(nullptr))
        .plugin(std::make_shared<OpenerPlugin>())
        .plugin(std::make_shared<NotificationPlugin>())
        .plugin(std::make_shared<DialogPlugin>())
        .plugin(std::make_shared<DeepLinkPlugin>())
        .plugin(std::make_shared<StorePlugin>())
        .plugin(std::make_shared<ProcessPlugin>())
        .plugin(std::make_shared<OsPlugin>())
        .plugin(std::make_shared<WindowStatePlugin>(WindowStateOptions{".window-state.json", kStateAll}))
        .plugin(std::make_shared<AutostartPlugin>(std::vector<std::string>{"--hidden"}))
        .plugin(std::make_shared<UpdaterPlugin>());
  });
  ASSERT_TRUE(app.app) << app.build_error;
  std::vector<std::string> names;
  for (const auto& plugin : app.handle().plugins()) names.emplace_back(plugin->name());
  EXPECT_EQ(names, (std::vector<std::string>{"single-instance", "opener", "notification", "dialog", "deep-link", "store",
                                             "process", "os", "window-state", "autostart", "updater"}));

  auto handle = app.handle();
  // The test configuration nests the schemes under "desktop", as plugin_config shows further down,
  // and the plugin's options hold them one level up.
  EXPECT_EQ(handle.plugin<DeepLinkPlugin>()->options(), (json::Json{{"schemes", {"testmore"}}}));
  // kStateAll turns on all four flags, which the options echo next to the file name.
  EXPECT_EQ(handle.plugin<WindowStatePlugin>()->options(),
            (json::Json{{"filename", ".window-state.json"},
                        {"size", true},
                        {"position", true},
                        {"maximized", true},
                        {"fullscreen", true}}));
  EXPECT_EQ(handle.plugin<AutostartPlugin>()->options(), (json::Json{{"args", {"--hidden"}}}));
  // These values come from the test configuration's updater section; the next test erases that
  // section.
  EXPECT_EQ(handle.plugin<UpdaterPlugin>()->options(),
            (json::Json{{"endpoints", {"https://releases.example/latest.json"}}, {"pubkey", "a2V5"}}));

  // The test configuration's key is no minisign key, so the updater says so rather than check.
  auto updater = handle.plugin<UpdaterPlugin>()->updater();
  ASSERT_FALSE(updater.ok());
  // The public key "a2V5" cannot be read as a minisign key, so updater() reports an error rather
  // than building an updater.
  EXPECT_EQ(updater.error(), "the updater's public key is not a minisign public key");
}

TEST(PluginRegistryTest, TheUpdaterNamesWhatItsConfigurationLacks) {
  auto context = test::test_context();
  // With the section erased before the build, updater() reports what is missing instead of failing
  // on the key.
  context.config.plugins.erase("updater");
  TestApp app([](AppBuilder& b) { b.plugin(std::make_shared<UpdaterPlugin>()); }, std::move(context));
  auto updater = app.handle().plugin<UpdaterPlugin>()->updater();
  ASSERT_FALSE(updater.ok());
  EXPECT_EQ(updater.error(), "the configuration has no updater section");
}

// enable writes a desktop entry named after the configuration's identifier under the test home's
// .config/autostart, and the constructor's arguments appear in its text; disable makes is_enabled
// false again.
TEST(PluginRegistryTest, AutostartWritesAnEntryForThisProgramWithItsArguments) {
  TestApp app([](AppBuilder& b) { b.plugin(std::make_shared<AutostartPlugin>(std::vector<std::string>{"--hidden"})); });
  auto autostart = app.handle().plugin<AutostartPlugin>();
  EXPECT_FALSE(autostart->is_enabled().value());
  ASSERT_TRUE(autostart->enable().ok());
  EXPECT_TRUE(autostart->is_enabled().value());
  auto entry = app.home.path() / ".config" / "autostart" / "com.example.testmore.desktop";
  std::ifstream in(entry);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("--hidden"), std::string::npos) << text;
  ASSERT_TRUE(autostart->disable().ok());
  EXPECT_FALSE(autostart->is_enabled().value());
}

// The order vector shows that setup ran exactly once, on the main thread, and before Ready reached
// the run callback.
TEST(SetupTest, SetupRunsOnceWhenTheLoopIsReadyThenTheReadyEvent) {
  std::vector<std::string> order;
  TestApp app([&](AppBuilder& b) {
    b.setup([&](const AppHandle& handle) {
      order.push_back(handle.is_main_thread() ? "setup on main" : "setup elsewhere");
      return base::Status{};
    });
  });
  // Building alone must not call setup; it runs only once run starts the loop.
  EXPECT_TRUE(order.empty()) << "setup ran during the build";
  app.run([&](const AppHandle&, const RunEvent& event) {
    if (std::holds_alternative<Ready>(event)) order.push_back("ready");
  });
  EXPECT_EQ(order, (std::vector<std::string>{"setup on main", "ready"}));
}

TEST(SetupTest, ASetupErrorEndsTheProcessWithItsText) {
  TestApp app([](AppBuilder& b) { b.setup([](const AppHandle&) { return base::Status(base::error("no window")); }); });
  // A failing setup prints its error after a fixed prefix, the driver records process end code 1,
  // and afterwards the loop refuses posted work.
  EXPECT_EQ(quillmore::testing::stderr_of([&] { app.run(); }), "Failed to setup app: no window\n");
  EXPECT_EQ(app.driver.process_end_code(), 1);
  EXPECT_FALSE(app.handle().run_on_main_thread([] {}).ok());
}

TEST(MainThreadTest, PostedClosuresRunOnTheMainThreadWhenTheDriverPumps) {
  TestApp app;
  app.run();
  AppHandle handle = app.handle();
  std::atomic<int> ran{0};
  std::atomic<bool> on_main{false};
  std::thread([&] {
    EXPECT_FALSE(handle.is_main_thread());
    // Posting from another thread only queues the closure; the driver's pump runs what is queued
    // and returns the count, here 1.
    EXPECT_TRUE(handle.run_on_main_thread([&] {
                        on_main = handle.is_main_thread();
                        ++ran;
                      }).ok());
  }).join();
  EXPECT_EQ(ran, 0) << "a posted closure ran before the loop got to it";
  EXPECT_EQ(app.driver.pump(), 1u);
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(on_main);
}

TEST(MainThreadTest, WindowRequestsFromOtherThreadsAreCarriedToTheMainThread) {
  TestApp app;
  app.run();
  auto window = WindowBuilder(app.handle(), "main", WindowUrl::app("index.html")).visible(false).build();
  ASSERT_TRUE(window.ok());

  // show from a worker is carried over like a posted closure, so the window stays hidden until the
  // pump.
  std::thread([&] { EXPECT_TRUE(window->show().ok()); }).join();
  EXPECT_FALSE(app.driver.window("main")->visible);
  app.driver.pump();
  EXPECT_TRUE(app.driver.window("main")->visible);

  // A query waits for the main thread's answer.
  bool visible = false;
  std::atomic<bool> answered{false};
  std::thread asker([&] {
    visible = window->is_visible().value();
    // answered is atomic and is set after visible, so once the main thread sees it true it may
    // read visible.
    answered = true;  // publishes `visible`
  });
  EXPECT_TRUE(app.driver.run_until_idle());
  // The query blocks its thread until the main thread answers, so pumping repeats until the
  // asker's request has been taken and answered.
  EXPECT_TRUE(quillmore::testing::wait_until([&] {
    app.driver.pump();
    return answered.load();
  }));
  asker.join();
  EXPECT_TRUE(visible);
}

TEST(ExitTest, ExitSavesThePluginsStateAndEndsTheLoopWithItsCode) {
  TestApp app([](AppBuilder& b) {
    b.plugin(std::make_shared<StorePlugin>()).plugin(std::make_shared<WindowStatePlugin>());
  });
  app.run();
  AppHandle handle = app.handle();
  ASSERT_TRUE(WindowBuilder(handle, "main", WindowUrl::app("index.html")).inner_size(900, 700).build().ok());
  auto store = handle.plugin<StorePlugin>()->store("settings.json");
  ASSERT_TRUE(store.ok()) << store.error();
  (*store)->set("zoom", 1.5);

  std::vector<int> exits;
  // This callback records each Exit event's code; exit(0) must produce exactly one, with code 0.
  app.app->run([&](const AppHandle&, const RunEvent& event) {
    if (auto* exit = std::get_if<Exit>(&event)) exits.push_back(exit->code);
  });
  handle.exit(0);
  EXPECT_EQ(app.driver.exit_code(), 0);
  EXPECT_EQ(exits, std::vector<int>{0});

  // On exit both plugins write their files under the test home's .local/share folder named after
  // the identifier: the store's values and the window geometry.
  auto data = app.home.path() / ".local" / "share" / "com.example.testmore";
  std::ifstream settings(data / "settings.json");
  EXPECT_EQ(json::Json::parse(settings).value("zoom", 0.0), 1.5);
  std::ifstream geometry(data / ".window-state.json");
  auto saved = json::Json::parse(geometry);
  // The saved width is the inner width given at build, 900.
  EXPECT_EQ(saved["main"]["width"], 900);
  EXPECT_FALSE(handle.run_on_main_thread([] {}).ok()) << "the loop still takes work after exit";
}

TEST(ExitTest, ExitFromAnotherThreadAndRestartWithTheSameArguments) {
  TestApp exiting;
  exiting.run();
  // exit from another thread is queued like other cross-thread work, so the exit code is empty
  // until the pump.
  std::thread([h = exiting.handle()] { h.exit(3); }).join();
  EXPECT_FALSE(exiting.driver.exit_code());
  exiting.driver.pump();
  EXPECT_EQ(exiting.driver.exit_code(), 3);

  TestApp restarting(nullptr, test::test_context(), {"testmore", "--hidden"});
  restarting.run();
  restarting.handle().restart();
  // restart hands the driver the argument list the application was started with, unchanged.
  EXPECT_EQ(restarting.driver.restarts(), (std::vector<std::vector<std::string>>{{"testmore", "--hidden"}}));
}

TEST(AppHandleTest, ConfigurationPackageAndArgumentsAreReachable) {
  TestApp app(nullptr, test::test_context(), {"testmore", "--hidden", "quillmore://inbox"});
  AppHandle handle = app.handle();
  EXPECT_EQ(handle.config().identifier, "com.example.testmore");
  EXPECT_EQ(handle.config().product_name, "Testmore");
  EXPECT_EQ(handle.package_info().version_text(), "1.2.3");
  // plugin_config returns the plugin's section of the configuration as it is written, or nullopt
  // for a name with no section.
  EXPECT_EQ(handle.plugin_config("deep-link"), (json::Json{{"desktop", {{"schemes", {"testmore"}}}}}));
  EXPECT_EQ(handle.plugin_config("nothing"), std::nullopt);
  EXPECT_EQ(handle.args(), (std::vector<std::string>{"testmore", "--hidden", "quillmore://inbox"}));
}

TEST(AppHandleTest, TheWholeApplicationHidesAndShowsItsWindows) {
  TestApp app;
  app.run();
  AppHandle handle = app.handle();
  ASSERT_TRUE(WindowBuilder(handle, "main", WindowUrl::app("index.html")).build().ok());
  ASSERT_TRUE(WindowBuilder(handle, "other", WindowUrl::app("index.html")).visible(false).build().ok());
  // hide hides every window; show brings back only the ones it hid, so "other", built hidden,
  // stays hidden, and the driver counts one application hide and one show.
  ASSERT_TRUE(handle.hide().ok());
  EXPECT_FALSE(app.driver.window("main")->visible);
  ASSERT_TRUE(handle.show().ok());
  EXPECT_TRUE(app.driver.window("main")->visible);
  EXPECT_FALSE(app.driver.window("other")->visible) << "show brought back a window the application had not hidden";
  EXPECT_EQ(app.driver.app_hides(), 1);
  EXPECT_EQ(app.driver.app_shows(), 1);
}

TEST(AppHandleTest, AWeakHandleReachesTheApplicationOnlyWhileItIsThere) {
  // A default-made weak handle refers to no application and never locks.
  EXPECT_FALSE(WeakAppHandle().lock().has_value());

  auto app = std::make_unique<TestApp>(nullptr, test::test_context(), std::vector<std::string>{"testmore", "--hidden"});
  app->run();
  const WeakAppHandle weak = app->handle().weak();
  auto locked = weak.lock();
  ASSERT_TRUE(locked.has_value());
  EXPECT_EQ(locked->args(), (std::vector<std::string>{"testmore", "--hidden"}));
  // The locked handle reaches the same core as a handle taken directly from the application.
  EXPECT_EQ(locked->core(), app->handle().core());

  // The strong handle from lock() is dropped first, so only the weak one is left when the
  // application goes.
  locked.reset();
  app.reset();
  EXPECT_FALSE(weak.lock().has_value()) << "the weak handle kept the torn-down application alive";
}

// Looks the application up through a weak handle as its teardown releases the plugins.
class LockAtRelease final : public Plugin {
 public:
  std::string_view name() const override { return "lock-at-release"; }
  base::Status initialize(const AppHandle& app) override {
    weak = app.weak();
    return {};
  }
  // Records whether lock() still succeeds while teardown releases the plugins.
  void release() override { locked_at_release = weak.lock().has_value(); }

  WeakAppHandle weak;
  // Empty until release runs; false then means the weak handle found nothing during teardown.
  std::optional<bool> locked_at_release;
};

// A strong handle (a task's) may keep the core alive past teardown: the weak handle answers
// nothing all the same, from the moment teardown begins, and the held handle registers nothing.
TEST(AppHandleTest, AWeakHandleAnswersNothingOnceTeardownBegins) {
  // The test keeps its own reference to the plugin so its fields can be read after the application
  // is gone.
  auto plugin = std::make_shared<LockAtRelease>();
  auto app = std::make_unique<TestApp>([&](AppBuilder& b) { b.plugin(plugin); });
  ASSERT_TRUE(app->app) << app->build_error;
  app->run();
  const AppHandle kept = app->handle();
  ASSERT_TRUE(plugin->weak.lock().has_value());

  // Teardown begins here while kept still holds a strong handle.
  app->app.reset();
  EXPECT_EQ(plugin->locked_at_release, false) << "the weak handle answered during teardown";
  EXPECT_FALSE(plugin->weak.lock().has_value()) << "the weak handle answered a torn-down application";
  // state_or_manage through the surviving handle returns null, so nothing is registered after
  // teardown.
  EXPECT_EQ(kept.state_or_manage(std::make_shared<Counter>()), nullptr);
}

}  // namespace
}  // namespace quillmore::framework

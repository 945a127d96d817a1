// Deep links as the system hands them over, and the single-instance guard's hand-over of a later
// launch to the running application.

#include <chrono>
#include <future>
#include <thread>

#include "framework/plugins/deep_link/plugin_deep_link.h"
#include "framework/plugins/single_instance/plugin_single_instance.h"
#include "support/framework_test_support.h"
#include "support/wait_until.h"

namespace quillmore::framework {
namespace {

using test::TestApp;

// Launch URLs are set on the driver before the build, so they are current as soon as the app runs.
// The "testmore" scheme comes from the test context's configuration.
TEST(DeepLinkPluginTest, LaunchUrlsAreCurrentAndLaterOnesReachTheListeners) {
  headless::Driver driver;
  driver.set_launch_urls({"testmore://inbox/7", "testmore://settings"});
  auto built = AppBuilder().plugin(std::make_shared<DeepLinkPlugin>()).build(driver.backend(), test::test_context());
  ASSERT_TRUE(built.ok()) << built.error();
  built->run(nullptr);
  auto deep_link = built->handle().plugin<DeepLinkPlugin>();
  EXPECT_EQ(deep_link->schemes(), std::vector<std::string>{"testmore"});
  // The result is ok and holds an optional list; the list is present only when some URLs were
  // handed over.
  auto current = deep_link->get_current();
  ASSERT_TRUE(current.ok() && current->has_value());
  ASSERT_EQ((*current)->size(), 2u);
  EXPECT_EQ((**current)[0].href(), "testmore://inbox/7");

  std::vector<json::Json> payloads;
  deep_link->on_open_url([&](const json::Json& payload) { payloads.push_back(payload); });
  driver.open_urls({"testmore://inbox", "not a url"});
  // One open_urls call gives one payload: a JSON array of the whole batch, including "not a url"
  // as plain text.
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0], (json::Json{"testmore://inbox", "not a url"}));
}

// Records what its hook hears, as any plugin may.
class OpenedUrlsRecorder final : public Plugin {
 public:
  std::string_view name() const override { return "recorder"; }
  void on_urls_opened(const AppHandle& app, const std::vector<std::string>& urls) override {
    heard.push_back(urls);
    // with_handle stays true only if every call's handle can already find this very plugin by
    // type.
    with_handle = with_handle && app.plugin<OpenedUrlsRecorder>() != nullptr;
  }
  std::vector<std::vector<std::string>> heard;
  bool with_handle = true;
};

TEST(OpenedUrlsTest, EveryPluginHearsTheLaunchUrlsAndLaterOnesThroughItsHook) {
  headless::Driver driver;
  driver.set_launch_urls({"testmore://inbox"});
  auto recorder = std::make_shared<OpenedUrlsRecorder>();
  auto built = AppBuilder()
                   .plugin(recorder)
                   .plugin(std::make_shared<DeepLinkPlugin>())
                   .build(driver.backend(), test::test_context());
  ASSERT_TRUE(built.ok()) << built.error();
  built->run(nullptr);
  driver.open_urls({"testmore://settings", "https://app.example/"});
  // The launch URLs arrive as the first batch at run() and the later open as a second batch, each
  // kept as delivered.
  EXPECT_EQ(recorder->heard, (std::vector<std::vector<std::string>>{
                                 {"testmore://inbox"}, {"testmore://settings", "https://app.example/"}}));
  EXPECT_TRUE(recorder->with_handle);
  // The deep-link plugin, registered after it, heard the same through its own hook.
  auto current = built->handle().plugin<DeepLinkPlugin>()->get_current();
  ASSERT_TRUE(current.ok() && current->has_value());
  // Two entries, not three: the current list is the latest batch and does not accumulate the
  // launch URL.
  ASSERT_EQ((*current)->size(), 2u);
  EXPECT_EQ((**current)[1].href(), "https://app.example/");
}

TEST(DeepLinkPluginTest, WithoutLaunchUrlsThereIsNoneAndAMalformedSectionFailsTheBuild) {
  TestApp plain([](AppBuilder& b) { b.plugin(std::make_shared<DeepLinkPlugin>()); });
  // Without launch URLs, get_current succeeds but holds no list.
  EXPECT_EQ(plain.handle().plugin<DeepLinkPlugin>()->get_current().value(), std::nullopt);

  auto context = test::test_context();
  // "schemes" is given as a single string instead of a list, and the build fails with the plugin's
  // name prefixed.
  context.config.plugins["deep-link"] = json::Json{{"desktop", {{"schemes", "testmore"}}}};
  TestApp broken([](AppBuilder& b) { b.plugin(std::make_shared<DeepLinkPlugin>()); }, std::move(context));
  EXPECT_EQ(broken.build_error, "plugin deep-link: deep-link.desktop.schemes must be a list of schemes");
}

TEST(SingleInstancePluginTest, ALaterLaunchHandsItsArgumentsToTheRunningOneOnTheRuntime) {
  // The running instance acknowledges a launch before it hands it to the runtime, so the later
  // launch's end does not mean the handler has been started: the test waits for the handler itself.
  std::promise<void> received;
  std::vector<std::string> args;
  std::string cwd;
  bool on_main = true;
  // Both builds get the same HOME and XDG_RUNTIME_DIR, so the later launch looks in the same
  // directories as the running one.
  test::ScratchDir shared_home;
  auto env = test::env_of({{"HOME", shared_home.path().string()},
                           {"XDG_RUNTIME_DIR", (shared_home.path() / "run").string()}});

  headless::Driver first_driver;
  auto first = AppBuilder()
                   .args({"testmore"})
                   .environment(env)
                   .plugin(std::make_shared<SingleInstancePlugin>(
                       [&](const AppHandle& app, std::vector<std::string> a, std::string c) {
                         // Records the handler's thread; the test expects it to be off the main
                         // thread.
                         on_main = app.is_main_thread();
                         args = std::move(a);
                         cwd = std::move(c);
                         // The promise can be set only once, and this test expects exactly one
                         // hand-over.
                         received.set_value();
                       }))
                   .build(first_driver.backend(), test::test_context());
  ASSERT_TRUE(first.ok()) << first.error();
  first->run(nullptr);

  // The later launch runs on its own thread with its own driver. Its build does not succeed
  // because it handed its launch over, yet its process still ends with status 0.
  std::thread second_launch([&] {
    headless::Driver second_driver;
    auto second = AppBuilder()
                      .args({"testmore", "--test-badge=3", "testmore://inbox"})
                      .environment(env)
                      .plugin(std::make_shared<SingleInstancePlugin>(nullptr))
                      .build(second_driver.backend(), test::test_context());
    EXPECT_FALSE(second.ok());
    EXPECT_EQ(second_driver.process_end_code(), 0) << "the later launch did not end with status 0";
  });
  second_launch.join();
  // Bounded by kWaitGuard, so a lost hand-over fails the test instead of hanging it.
  ASSERT_EQ(received.get_future().wait_for(testing::kWaitGuard), std::future_status::ready);
  EXPECT_EQ(args, (std::vector<std::string>{"testmore", "--test-badge=3", "testmore://inbox"}));
  // Both launches share this process, so the sent working directory equals the current one.
  EXPECT_EQ(cwd, std::filesystem::current_path().string());
  EXPECT_FALSE(on_main);
}

}  // namespace
}  // namespace quillmore::framework

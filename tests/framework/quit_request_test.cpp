// The system's request to end the application (the gtk backend passes SIGTERM, SIGINT and SIGHUP
// on as one): the same orderly exit as Quit, unless a run-event handler keeps the loop running.

#include <fstream>

#include "framework/plugins/store/plugin_store.h"
#include "framework/plugins/store/store.h"
#include "framework/plugins/window_state/plugin_window_state.h"
#include "support/framework_test_support.h"

namespace quillmore::framework {
namespace {

using test::TestApp;

TEST(QuitRequestTest, SavesThePluginsStateAndEndsWithZeroUnlessAHandlerKeepsItRunning) {
  TestApp app([](AppBuilder& b) {
    b.plugin(std::make_shared<StorePlugin>()).plugin(std::make_shared<WindowStatePlugin>());
  });
  bool keep_running = true;
  std::vector<int> exits;
  app.run([&](const AppHandle&, const RunEvent& event) {
    if (auto* request = std::get_if<ExitRequested>(&event); request && keep_running) request->prevent_exit();
    if (auto* exit = std::get_if<Exit>(&event)) exits.push_back(exit->code);
  });
  AppHandle handle = app.handle();
  ASSERT_TRUE(WindowBuilder(handle, "main", WindowUrl::app("index.html")).inner_size(900, 700).build().ok());
  auto store = handle.plugin<StorePlugin>()->store("settings.json");
  ASSERT_TRUE(store.ok()) << store.error();
  (*store)->set("zoom", 1.5);
  auto data = app.home.path() / ".local" / "share" / "com.example.testmore";

  EXPECT_FALSE(app.driver.request_exit());
  EXPECT_FALSE(app.driver.exit_code());
  EXPECT_TRUE(exits.empty());
  EXPECT_FALSE(std::filesystem::exists(data / ".window-state.json"));

  keep_running = false;
  EXPECT_TRUE(app.driver.request_exit());
  EXPECT_EQ(app.driver.exit_code(), 0);
  EXPECT_EQ(exits, std::vector<int>{0});
  std::ifstream settings(data / "settings.json");
  EXPECT_EQ(json::Json::parse(settings, nullptr, false).value("zoom", 0.0), 1.5);
  std::ifstream geometry(data / ".window-state.json");
  auto saved = json::Json::parse(geometry, nullptr, false);
  EXPECT_EQ(saved["main"]["width"], 900);
  // A second request while the exit is under way changes nothing.
  EXPECT_TRUE(app.driver.request_exit());
  EXPECT_EQ(exits, std::vector<int>{0});
}

}  // namespace
}  // namespace quillmore::framework

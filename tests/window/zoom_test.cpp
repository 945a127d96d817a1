// The page zoom: clamped to 0.5..3.0, applied to the main window, saved at once and back after a
// restart.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/dashboard_fixture.h"
#include "window/zoom.h"

namespace quillmore::testing {
namespace {

class Zoom : public DashboardTest {
 protected:
  json::Json settings_on_disk() const {
    std::ifstream in(data_dir() / "settings.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str()).value_or(json::Json());
  }
  void restart() {
    clock->release();
    app_.reset();
    driver_.reset();
    clock = framework::headless::make_stepped_clock();
    launch();
  }
};

TEST_F(Zoom, AFactorIsClampedAppliedAndSavedAtOnce) {
  auto app = launch();
  EXPECT_EQ(window::current_zoom(app), 1.0);
  const std::vector<std::pair<double, double>> cases = {{3.05, 3.0}, {0.45, 0.5}, {1.5, 1.5}};
  for (const auto& [asked, kept] : cases) {
    SCOPED_TRACE(asked);
    window::set_zoom(app, asked);
    EXPECT_EQ(window::current_zoom(app), kept);
    EXPECT_EQ(driver().window("main")->zoom, kept);
    // On disk before any auto-save could run: the stepped clock has not moved.
    EXPECT_EQ(settings_on_disk().value("zoom", 0.0), kept);
  }
}

TEST_F(Zoom, TheFactorComesBackAfterARestart) {
  window::set_zoom(launch(), 1.5);
  restart();
  EXPECT_EQ(window::current_zoom(handle()), 1.5);
  driver().load_page("main", kDashboard + "/inbox");
  EXPECT_EQ(driver().window("main")->zoom, 1.5);
}

TEST_F(Zoom, AStoreThatCannotBeReadStillLeavesTheFactorInUse) {
  write_settings("not json");
  auto app = launch();
  window::set_zoom(app, 2.0);
  EXPECT_EQ(window::current_zoom(app), 2.0);
  EXPECT_EQ(driver().window("main")->zoom, 2.0);
  std::ifstream in(data_dir() / "settings.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "not json");
}

}  // namespace
}  // namespace quillmore::testing

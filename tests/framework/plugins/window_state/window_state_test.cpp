/*
 * Tests how each window's geometry is kept between runs, in three layers. save_window_state writes
 * a map of window labels to geometry into one JSON file, and load_window_state reads it back,
 * dropping anything it cannot trust. place_on_monitors then fits a loaded rectangle into the work
 * area of a monitor that is connected now. WindowStatePlugin joins these: when a window whose
 * label was saved is built, it gets the placed geometry. The plugin test also expects the plugin
 * to delete a temporary file that an interrupted save left behind.
 */
#include "framework/plugins/window_state/plugin_window_state.h"
#include "framework/plugins/window_state/window_placement.h"
#include "framework/plugins/window_state/window_state.h"
#include "json/json.h"
#include "log/log.h"
#include "support/capture_stderr.h"
#include "support/framework_test_support.h"
#include "support/plugins_test_support.h"

#include <gtest/gtest.h>

#include <climits>

namespace quillmore::framework::plugins {
namespace {

using testing::TempDir;
using testing::mode_of;
using testing::names_in;
using testing::read_text;
using testing::write_text;

TEST(WindowStateTest, GeometryOfEveryWindowSurvivesASaveAndLoad) {
  TempDir dir;
  auto file = dir / "data" / window_state_file_name;
  // The negative x of "main" stands for a monitor left of the primary one, and the non-ASCII label
  // must come back as the same key.
  const std::map<std::string, WindowGeometry> windows = {
      {"main", {-1920, 35, 1280, 820, false, false}},
      {"print", {10, 20, 800, 600, true, false}},
      {"ünïcödé", {0, 0, 1024, 680, false, true}},
  };
  ASSERT_TRUE(save_window_state(file, windows).ok());
  EXPECT_EQ(load_window_state(file), windows);
  // The save leaves only the final file in the folder, with no temporary beside it. The save also
  // created "data" itself, with owner-only access.
  EXPECT_EQ(names_in(dir / "data"), std::vector<std::string>{".window-state.json"});
  EXPECT_EQ(mode_of(dir / "data"), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);

  // Saving again replaces the whole map: a window not saved this time is gone.
  ASSERT_TRUE(save_window_state(file, {{"main", windows.at("main")}}).ok());
  EXPECT_EQ(load_window_state(file).size(), 1u);
}

TEST(WindowStateTest, FileHoldsNoVisibilityOrDecorations) {
  TempDir dir;
  auto file = dir / window_state_file_name;
  ASSERT_TRUE(save_window_state(file, {{"main", {1, 2, 300, 400, true, false}}}).ok());
  // The whole parsed document is compared, so any extra key, such as visibility or decorations,
  // would fail the test.
  auto content = json::Json::parse(read_text(file));
  EXPECT_EQ(content, (json::Json{{"main",
                                  {{"x", 1}, {"y", 2}, {"width", 300}, {"height", 400},
                                   {"maximized", true}, {"fullscreen", false}}}}));
}

TEST(WindowStateTest, MissingOrCorruptFileGivesNoGeometryAndIsLeftAsItIs) {
  TempDir dir;
  EXPECT_TRUE(load_window_state(dir / "missing.json").empty());
  // Empty text, text that is not JSON, an array instead of an object, a cut-off object and a null
  // each give an empty map, and the file's bytes stay as they were.
  for (std::string content : {"", "garbage", "[]", "{\"main\": {\"x\": 1", "null"}) {
    SCOPED_TRACE(content);
    auto file = dir / window_state_file_name;
    write_text(file, content);
    EXPECT_TRUE(load_window_state(file).empty());
    EXPECT_EQ(read_text(file), content);
  }
}

TEST(WindowStateTest, AFileNestedTooDeeplyGivesNoGeometryAWarningAndIsLeftAsItIs) {
  TempDir dir;
  auto file = dir / window_state_file_name;
  // The text is 100000 brackets deep. The expected warning names a limit of 128 levels, so the
  // loader must report the depth and give up instead of restoring geometry.
  const std::string deep = "{\"main\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  write_text(file, deep);
  // The log is set to info so that the warning reaches standard error, which the capture below
  // reads.
  log::init("info", "never");
  quillmore::testing::StderrCapture capture;
  EXPECT_TRUE(load_window_state(file).empty());
  EXPECT_NE(capture.text().find("window state not restored: " + file.string() + " is nested deeper than 128 levels"),
            std::string::npos)
      << capture.text();
  EXPECT_EQ(read_text(file), deep);
}

TEST(WindowStateTest, IncompleteEntriesAreSkippedAndTheRestRestored) {
  TempDir dir;
  auto file = dir / window_state_file_name;
  // Each entry except "main" breaks one rule: a string for x, a missing height, a fraction, an x
  // beyond int range, a zero width, a number used as a flag, and a value that is not an object.
  // Each bad entry is dropped on its own, without losing the others.
  write_text(file, R"({
    "main": {"x": 5, "y": 6, "width": 1280, "height": 820, "maximized": false, "fullscreen": false},
    "text": {"x": "5", "y": 6, "width": 1280, "height": 820, "maximized": false, "fullscreen": false},
    "missing": {"x": 5, "y": 6, "width": 1280, "maximized": false, "fullscreen": false},
    "fraction": {"x": 5.5, "y": 6, "width": 1280, "height": 820, "maximized": false, "fullscreen": false},
    "huge": {"x": 5000000000, "y": 6, "width": 1280, "height": 820, "maximized": false, "fullscreen": false},
    "no-size": {"x": 5, "y": 6, "width": 0, "height": 820, "maximized": false, "fullscreen": false},
    "flag": {"x": 5, "y": 6, "width": 1280, "height": 820, "maximized": 1, "fullscreen": false},
    "scalar": 7
  })");
  auto windows = load_window_state(file);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows.at("main"), (WindowGeometry{5, 6, 1280, 820, false, false}));
}

// Builds the expected Geometry from position, size and the maximized flag, always with fullscreen
// off.
Geometry at(double x, double y, double width, double height, bool maximized = false) {
  return Geometry{{x, y}, {width, height}, maximized, false};
}

TEST(WindowPlacementTest, ASavedRectangleStandsOnlyInsideAConnectedMonitorsWorkArea) {
  // A laptop panel as primary, with a top bar, and a second monitor to its left.
  const std::vector<Monitor> two = {{{0, 32}, {1920, 1048}, true}, {{-2560, 0}, {2560, 1440}, false}};
  const Geometry current = at(0, 0, 1280, 820);
  struct Case {
    const char* what;
    Geometry wanted;
    std::vector<Monitor> monitors;
    Geometry placed;
  };
  // A rectangle that does not fit any work area is centred on the primary one, for example x
  // (1920-1280)/2 = 320 and y 32+(1048-820)/2 = 146. An oversized one is cut to the work area and
  // keeps its maximized flag. With no primary, the first monitor is used: 100+(1000-800)/2 = 200
  // and (800-600)/2 = 100. With no usable monitor, the current geometry is kept, and only the
  // maximized flag is taken from the saved one.
  const Case cases[] = {
      {"on the primary", at(100, 100, 1280, 820, true), two, at(100, 100, 1280, 820, true)},
      {"filling a work area exactly", at(-2560, 0, 2560, 1440), two, at(-2560, 0, 2560, 1440)},
      {"on the second monitor", at(-2000, 200, 1280, 820), two, at(-2000, 200, 1280, 820)},
      {"on a monitor unplugged since", at(2500, 300, 1280, 820), two, at(320, 146, 1280, 820)},
      {"half off the work area", at(1000, 500, 1280, 820), two, at(320, 146, 1280, 820)},
      {"under the top bar", at(10, 0, 1280, 820), two, at(320, 146, 1280, 820)},
      {"larger than any monitor", at(0, 32, INT_MAX, INT_MAX, true), two, at(0, 32, 1920, 1048, true)},
      {"no primary: the first stands in", at(5000, 0, 800, 600), {{{100, 0}, {1000, 800}, false}},
       at(200, 100, 800, 600)},
      {"no monitor known", at(2500, 300, 1280, 820, true), {}, at(0, 0, 1280, 820, true)},
      {"only monitors without an area", at(2500, 300, 640, 480), {{{0, 0}, {0, 0}, true}}, at(0, 0, 1280, 820)},
  };
  // The second argument is the window's geometry as it stands now, and it is returned when no
  // monitor has an area.
  for (const auto& c : cases) EXPECT_EQ(place_on_monitors(c.wanted, current, c.monitors), c.placed) << c.what;
}

TEST(WindowStatePluginTest, AWindowSavedOnAMonitorThatIsGoneComesBackCentredOnThePrimaryOne) {
  test::ScratchDir home;
  // The plugin looks for its file under HOME, which is set to this scratch folder when the app is
  // built.
  const auto data = home.path() / ".local" / "share" / "com.example.testmore";
  ASSERT_TRUE(save_window_state(data / window_state_file_name,
                                {{"main", WindowGeometry{2600, 200, 1100, 700, true, false}},
                                 {"print", WindowGeometry{10, 10, INT_MAX, INT_MAX, false, false}}})
                  .ok());
  // What a crash during an earlier save left behind.
  const auto left = data / "..window-state.json.tmp-8fQz0a";
  write_text(left, "{");
  std::filesystem::last_write_time(left, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  headless::Driver driver;
  // Only the laptop's own panel is left; the monitor at x 2560 is gone.
  driver.set_monitors({{{0, 0}, {1366, 740}, true}});
  auto built = AppBuilder()
                   .plugin(std::make_shared<WindowStatePlugin>())
                   .environment(test::env_of({{"HOME", home.path().string()}}))
                   .build(driver.backend(), test::test_context());
  ASSERT_TRUE(built.ok()) << built.error();
  // The app runs before the windows are built. The saved geometry is applied as each window is
  // built and replaces the 800 by 600 asked for below.
  built->run(nullptr);
  for (const char* label : {"main", "print"}) {
    ASSERT_TRUE(WindowBuilder(built->handle(), label, WindowUrl::app("index.html")).inner_size(800, 600).build().ok());
  }
  EXPECT_EQ(driver.window("main")->geometry, at(133, 20, 1100, 700, true));
  EXPECT_EQ(driver.window("print")->geometry, at(0, 0, 1366, 740));
  // By the time the windows are built, the hour-old temporary file must be gone.
  EXPECT_FALSE(std::filesystem::exists(left));
}

}  // namespace
}  // namespace quillmore::framework::plugins

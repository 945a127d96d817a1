/*
 * Tests the JSON file that keeps each window's geometry by label. save_window_state replaces the
 * whole file with the map given, and load_window_state returns an empty map for a missing or
 * unreadable file without changing that file. Entries that break a rule are skipped one by one.
 */
#include "framework/plugins/window_state.h"
#include "json/json.h"
#include "support/plugins_test_support.h"

#include <gtest/gtest.h>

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
  // The labels include a negative x and a non-ASCII label, and both must come back unchanged as
  // keys and values.
  const std::map<std::string, WindowGeometry> windows = {
      {"main", {-1920, 35, 1280, 820, false, false}},
      {"print", {10, 20, 800, 600, true, false}},
      {"ünïcödé", {0, 0, 1024, 680, false, true}},
  };
  ASSERT_TRUE(save_window_state(file, windows).ok());
  EXPECT_EQ(load_window_state(file), windows);
  // Only the final file is left beside the save, with no temporary file. The folder that the save
  // created is owner-only, at 0700, and the file is 0600.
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
  auto content = json::Json::parse(read_text(file));
  EXPECT_EQ(content, (json::Json{{"main",
                                  {{"x", 1}, {"y", 2}, {"width", 300}, {"height", 400},
                                   {"maximized", true}, {"fullscreen", false}}}}));
}

TEST(WindowStateTest, MissingOrCorruptFileGivesNoGeometryAndIsLeftAsItIs) {
  TempDir dir;
  EXPECT_TRUE(load_window_state(dir / "missing.json").empty());
  // Each of these texts gives an empty map, and the file's bytes are compared afterwards to show
  // that the load neither rewrote nor removed it.
  for (std::string content : {"", "garbage", "[]", "{\"main\": {\"x\": 1", "null"}) {
    SCOPED_TRACE(content);
    auto file = dir / window_state_file_name;
    write_text(file, content);
    EXPECT_TRUE(load_window_state(file).empty());
    EXPECT_EQ(read_text(file), content);
  }
}

TEST(WindowStateTest, IncompleteEntriesAreSkippedAndTheRestRestored) {
  TempDir dir;
  auto file = dir / window_state_file_name;
  // Only "main" is complete. The others have a string, a missing key, a fraction, a value beyond
  // int, a zero width, a number as a flag, or a value that is not an object.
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

}  // namespace
}  // namespace quillmore::framework::plugins

// The status item's icon folder (tray_icon_folder.h): where the pictures go, how the folder is made
// and what is removed at start; it needs no display.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/gtk/tray_icon_folder.h"

namespace quillmore::framework::gtk {
namespace {

// --- the status item's icon folder ---------------------------------------------------------------

class TrayIconFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillmore-tray-folder-XXXXXX";
    runtime = ::mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(runtime); }

  std::filesystem::path make(const std::string& name) {
    auto folder = runtime / name;
    std::filesystem::create_directory(folder);
    std::ofstream(folder / "icon-1-1.png") << "png";
    return folder;
  }

  // A process id that surely belongs to no process now: a child that has ended and been reaped.
  static pid_t ended_pid() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }

  std::filesystem::path runtime;
};

TEST_F(TrayIconFolderTest, IsMadePrivateAndRemovedWithItsIcons) {
  auto folder = tray_icon_folder(runtime, "quillmore", 4242);
  EXPECT_EQ(folder, runtime / "quillmore-tray-4242");
  ASSERT_TRUE(make_tray_icon_folder(folder));
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(make_tray_icon_folder(folder)) << "a second icon goes into the same folder";
  std::ofstream(folder / "icon-1-1.png") << "png";
  remove_tray_icon_folder(folder);
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(TrayIconFolderTest, AnIconGoesToTheFirstPlaceThatTakesItAndAlwaysFindsOne) {
  // A file where a folder should be takes no folder, whoever the user is.
  std::ofstream(runtime / "not-a-folder") << "";
  const TrayIconPlaces places{{runtime / "not-a-folder", runtime / "cache"}, runtime};
  std::filesystem::path folder;
  auto icon = write_tray_icon_file(folder, places, "quillmore", 4242, "icon-1-1.png", "png");
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(folder, runtime / "cache" / "quillmore-tray-4242");
  EXPECT_EQ(*icon, folder / "icon-1-1.png");
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // No named place takes it: a new private folder of the temporary folder does.
  std::filesystem::path last_resort;
  icon = write_tray_icon_file(last_resort, {{runtime / "not-a-folder"}, runtime}, "quillmore", 4243, "icon-1-1.png",
                              "png");
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(last_resort.parent_path(), runtime);
  EXPECT_TRUE(last_resort.filename().string().starts_with("quillmore-tray-4243-")) << last_resort;
  ASSERT_EQ(::stat(last_resort.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(*icon));

  // Nowhere at all: an error that says so.
  std::filesystem::path nowhere;
  icon = write_tray_icon_file(nowhere, {{runtime / "not-a-folder"}, runtime / "not-a-folder"}, "quillmore", 4244,
                              "icon-1-1.png", "png");
  ASSERT_FALSE(icon);
  EXPECT_NE(icon.error().find("no folder takes the status item's picture"), std::string::npos) << icon.error();
}

TEST(TrayIconPlacesTest, ARelativeRuntimeDirectoryIsIgnored) {
  auto env = [](std::map<std::string, std::string> values) {
    return [values](std::string_view name) -> std::optional<std::string> {
      auto it = values.find(std::string(name));
      return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
  };
  auto places = tray_icon_places(env({{"HOME", "/home/u"}, {"XDG_RUNTIME_DIR", "run/user/7"}, {"TMPDIR", "/scratch"}}));
  EXPECT_EQ(places.bases, std::vector<std::filesystem::path>{"/home/u/.cache"});
  EXPECT_EQ(places.temp, "/scratch");
  places = tray_icon_places(env({{"HOME", "/home/u"}, {"XDG_RUNTIME_DIR", "/run/user/7"}}));
  EXPECT_EQ(places.bases, (std::vector<std::filesystem::path>{"/run/user/7", "/home/u/.cache"}));
  EXPECT_EQ(places.temp, "/tmp");
}

TEST_F(TrayIconFolderTest, ALinkInPlaceOfTheFolderIsRefusedAndLeftAlone) {
  auto elsewhere = make("elsewhere");
  auto folder = runtime / "quillmore-tray-4242";
  std::filesystem::create_directory_symlink(elsewhere, folder);
  EXPECT_FALSE(make_tray_icon_folder(folder));
  remove_tray_icon_folder(folder);
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "icon-1-1.png"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder));
}

TEST_F(TrayIconFolderTest, OnlyFoldersOfEndedRunsOfTheProgramAreRemovedAtStart) {
  pid_t ended = ended_pid();
  auto stale = make("quillmore-tray-" + std::to_string(ended));
  auto stale_made_up = make("quillmore-tray-" + std::to_string(ended) + "-a1B2c3");
  const std::string kept[] = {
      "quillmore-tray-" + std::to_string(::getpid()),   // this run
      "quillmore-tray-" + std::to_string(::getppid()),  // a run that still goes on
      "other-tray-" + std::to_string(ended),            // another program's
      "quillmore-tray-" + std::to_string(ended) + "x",  // not a process id
      "quillmore-tray-",
      "quillmore-tray--1",
  };
  for (const auto& name : kept) make(name);
  // A stale name that is a link, not a folder of ours: what it points to is not touched.
  auto target = make("target");
  pid_t ended_too = ended_pid();
  std::filesystem::create_directory_symlink(target, runtime / ("quillmore-tray-" + std::to_string(ended_too)));

  remove_stale_tray_icon_folders(runtime, "quillmore");

  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_FALSE(std::filesystem::exists(stale_made_up));
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(runtime / name / "icon-1-1.png")) << name;
  EXPECT_TRUE(std::filesystem::exists(target / "icon-1-1.png"));
  remove_stale_tray_icon_folders(runtime / "missing", "quillmore");  // no runtime folder: nothing to do
}

}  // namespace
}  // namespace quillmore::framework::gtk

// The gtk backend's helpers that need no display: the owners of GLib objects, errors, strings and
// signal connections, and the status item's icon folder.

#include <gtest/gtest.h>
#include <gio/gio.h>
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

#include "framework/gtk/gobject_ptr.h"
#include "framework/gtk/tray_icon_folder.h"

namespace quillmore::framework::gtk {
namespace {

// Counts how often an object was finalised, so that a double unref or a leak shows.
struct Finalised {
  int count = 0;
  static void note(gpointer data, GObject*) { ++static_cast<Finalised*>(data)->count; }
  void watch(gpointer object) { g_object_weak_ref(G_OBJECT(object), note, this); }
};

GSimpleAction* new_action() { return g_simple_action_new("act", nullptr); }

TEST(GObjectPtrTest, ReleasesItsReferenceOnceWhereverOwnershipEnds) {
  Finalised first, second;
  {
    GObjectPtr<GSimpleAction> owner(new_action());
    first.watch(owner.get());
    GObjectPtr<GSimpleAction> moved(std::move(owner));
    EXPECT_FALSE(owner);
    EXPECT_EQ(first.count, 0);

    GObjectPtr<GSimpleAction> other(new_action());
    second.watch(other.get());
    moved = std::move(other);  // the first object's only owner lets go
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(second.count, 0);
  }
  EXPECT_EQ(second.count, 1);

  // A borrowed object gets a reference of its own; release hands the reference over untouched.
  Finalised borrowed;
  GSimpleAction* raw = new_action();
  borrowed.watch(raw);
  {
    auto shared = ref_object(raw);
    EXPECT_EQ(shared.get(), raw);
  }
  EXPECT_EQ(borrowed.count, 0);
  GObjectPtr<GSimpleAction> adopted(raw);
  GSimpleAction* handed = adopted.release();
  adopted.reset();
  EXPECT_EQ(borrowed.count, 0);
  g_object_unref(handed);
  EXPECT_EQ(borrowed.count, 1);
  EXPECT_FALSE(ref_object<GSimpleAction>(nullptr));
}

TEST(GObjectPtrTest, OutParametersReleaseWhatWasHeldAndKeepWhatGLibWrites) {
  auto folder = std::filesystem::temp_directory_path() / ("quillmore-helpers-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "note.txt") << "kept";

  CharPtr contents;
  ErrorPtr error;
  ASSERT_TRUE(g_file_get_contents((folder / "note.txt").c_str(), contents.out(), nullptr, error.out()));
  EXPECT_STREQ(contents.get(), "kept");
  EXPECT_FALSE(error);

  EXPECT_FALSE(g_file_get_contents((folder / "missing.txt").c_str(), contents.out(), nullptr, error.out()));
  ASSERT_TRUE(error);
  EXPECT_TRUE(g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT));
  // Reusing the owner for the next call drops the old error: GLib refuses to overwrite one.
  EXPECT_TRUE(g_file_get_contents((folder / "note.txt").c_str(), contents.out(), nullptr, error.out()));
  EXPECT_FALSE(error);
  std::filesystem::remove_all(folder);
}

// --- signal connections --------------------------------------------------------------------------

void count_activation(GSimpleAction*, GVariant*, gpointer data) { ++*static_cast<int*>(data); }

gulong connect_counter(GSimpleAction* action, int* count) {
  return g_signal_connect(action, "activate", G_CALLBACK(count_activation), count);
}

TEST(SignalConnectionTest, DisconnectsWhenItGoesAndSurvivesItsObject) {
  GObjectPtr<GSimpleAction> action(new_action());
  int count = 0;
  {
    SignalConnection connection(action.get(), connect_counter(action.get(), &count));
    EXPECT_TRUE(connection.connected());
    g_action_activate(G_ACTION(action.get()), nullptr);
    EXPECT_EQ(count, 1);
  }
  g_action_activate(G_ACTION(action.get()), nullptr);
  EXPECT_EQ(count, 1) << "the handler outlived its connection";

  // Moved into a container that grows: the connection follows, and still notices its object's end.
  std::vector<SignalConnection> connections;
  for (int i = 0; i < 5; ++i) connections.emplace_back(action.get(), connect_counter(action.get(), &count));
  g_action_activate(G_ACTION(action.get()), nullptr);
  EXPECT_EQ(count, 6);
  action.reset();
  for (auto& connection : connections) EXPECT_FALSE(connection.connected());
  connections.clear();  // nothing left to disconnect, and nothing is touched
}

TEST(SignalConnectionTest, AHandlerDisconnectedElsewhereIsLeftAlone) {
  GObjectPtr<GSimpleAction> action(new_action());
  int count = 0;
  gulong handler = connect_counter(action.get(), &count);
  SignalConnection connection(action.get(), handler);
  g_signal_handler_disconnect(action.get(), handler);
  EXPECT_FALSE(connection.connected());
  connection.disconnect();  // GLib would warn about an unknown handler here

  SignalConnection replaced(action.get(), connect_counter(action.get(), &count));
  replaced = SignalConnection(action.get(), connect_counter(action.get(), &count));
  g_action_activate(G_ACTION(action.get()), nullptr);
  EXPECT_EQ(count, 1) << "assigning over a connection disconnects the old handler";
}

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

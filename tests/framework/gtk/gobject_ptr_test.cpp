// The owners of GLib objects, errors, strings and signal connections that the gtk backend holds
// everything by (gobject_ptr.h); they need no display.

#include <gtest/gtest.h>
#include <gio/gio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/gtk/gobject_ptr.h"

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

}  // namespace
}  // namespace quillmore::framework::gtk

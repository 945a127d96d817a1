// The gtk backend's own end: what it releases, disconnects and removes when it goes.

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "framework/gtk/backend_fixture.h"

namespace quillmore::framework::gtk {
namespace {

// A backend of the test's own, which the test ends.
class GtkBackendLifetimeTest : public ::testing::Test {
 protected:
  // Each test gets a backend of its own, so it can end it partway through; skipped without the
  // display and the bus backend_fixture.cpp starts.
  void SetUp() override {
    if (!std::getenv("DISPLAY") || bus_address.empty()) GTEST_SKIP() << "needs a display and dbus-daemon";
    backend = start_backend();
  }

  // Also starts a second backend after the first is reset; recorder is declared before backend, so
  // it is destroyed after it.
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

// The weak-ref notifier: sets the test's bool when the object is finalised.
void note_finalised(gpointer gone, GObject*) { *static_cast<bool*>(gone) = true; }

TEST_F(GtkBackendLifetimeTest, ItsEndReleasesTheWebContextAndTheWindowsAndDisconnectsItself) {
  WindowSpec spec;
  spec.label = "main";
  ASSERT_TRUE(backend->create_window(1, spec, *url::Url::parse(kStartUrl)));
  ASSERT_TRUE(spin_until([&] { return recorder.finished(kStartUrl); }));
  // Weak refs keep nothing alive; each flag turns true when its object is finalised.
  bool context_gone = false, window_gone = false, view_gone = false;
  WebKitWebContext* context = backend->native_web_context();
  g_object_weak_ref(G_OBJECT(context), note_finalised, &context_gone);
  g_object_weak_ref(G_OBJECT(backend->native_window(1)), note_finalised, &window_gone);
  g_object_weak_ref(G_OBJECT(backend->window_entry(1)->view), note_finalised, &view_gone);
  // Kept only as a value to match handler data against; never dereferenced after the reset.
  GtkBackend* ended = backend.get();

  // Held a little longer than the backend holds it, so that its handlers can be looked for.
  auto held = ref_object(context);
  backend.reset();
  // A handler still connected with the ended backend as its data could call into it after it is
  // gone.
  EXPECT_EQ(g_signal_handler_find(held.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, ended), 0u)
      << "a handler of the web context still reaches the ended backend";
  held.reset();
  // Finalising may need the main loop to run, so it is spun until all three are gone.
  EXPECT_TRUE(spin_until([&] { return context_gone && window_gone && view_gone; }))
      << "context " << context_gone << ", window " << window_gone << ", view " << view_gone;
  EXPECT_TRUE(recorder.destroyed.empty()) << "an ended backend reports nothing";
}

TEST_F(GtkBackendLifetimeTest, NoStatusItemIconOutlivesTheRun) {
  TraySpec spec;
  spec.id = "main";
  // A 2 by 2 image at four bytes per pixel: 16 bytes.
  spec.icon = Image::from_rgba(std::vector<std::uint8_t>(2 * 2 * 4, 0x80), 2, 2).value();
  ASSERT_TRUE(backend->create_tray(1, spec));
  ASSERT_TRUE(std::filesystem::exists(backend->tray_icon_file(1)));
  bool old_menu_gone = false, menu_gone = false;
  g_object_weak_ref(G_OBJECT(app_indicator_get_menu(backend->native_indicator(1))), note_finalised, &old_menu_gone);
  ASSERT_TRUE(backend->tray_set_menu(1, 0));
  // Replacing the menu with 0 must finalise the old one at once.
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
  // The backend's own tray folder goes with it; the dead run's folder stays until a backend starts
  // again.
  EXPECT_EQ(tray_folders(), std::vector<std::string>{left_behind.filename().string()});
  backend = start_backend();
  EXPECT_EQ(tray_folders(), std::vector<std::string>{}) << "the next run removes what the killed one left";
}

}  // namespace
}  // namespace quillmore::framework::gtk

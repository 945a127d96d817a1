// The desktop the gtk backend's tests run on, set up once for the test program.

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "framework/gtk/backend_fixture.h"

namespace quillmore::framework::gtk {
namespace {

GPid bus_pid = 0;

// Runs before GLib reads any of these, so that the program's folders and bus are the test's own.
class Desktop : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/quillmore-gtk-test-XXXXXX";
    temp_root = mkdtemp(pattern);
    std::string runtime = temp_root + "/runtime";
    ::mkdir(runtime.c_str(), 0700);
    std::filesystem::create_directories(temp_root + "/cache");
    setenv("HOME", temp_root.c_str(), 1);
    setenv("XDG_DATA_HOME", (temp_root + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (temp_root + "/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (temp_root + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // A bus that activates nothing: a service started behind the test's back (the accessibility
    // bus) would outlive it and keep its output open.
    std::string config = "--config-file=" QUILLMORE_SOURCE_DIR "/tests/session-bus.conf";
    const char* argv[] = {"dbus-daemon", config.c_str(), "--nofork", "--print-address=1", "--nopidfile", nullptr};
    gint out = -1;
    // It ends with the test too: one that outlived a test that ended abruptly would keep the test
    // runner waiting on the standard error they share. Our own child, not reaped by GLib: GLib
    // would start it from an intermediate process that ends at once, taking the daemon with it.
    auto end_with_parent = [](gpointer) { ::prctl(PR_SET_PDEATHSIG, SIGKILL); };
    if (g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                 GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), end_with_parent, nullptr,
                                 &bus_pid, nullptr, &out, nullptr, nullptr)) {
      std::string line;
      char c = 0;
      while (::read(out, &c, 1) == 1 && c != '\n') line += c;
      bus_address = line;
      setenv("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str(), 1);
    }
  }
  void TearDown() override {
    if (bus_pid) {
      ::kill(bus_pid, SIGKILL);
      ::waitpid(bus_pid, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(temp_root, ec);
  }
};

const auto* const desktop = ::testing::AddGlobalTestEnvironment(new Desktop);

}  // namespace
}  // namespace quillmore::framework::gtk

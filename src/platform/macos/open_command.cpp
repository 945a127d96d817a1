#include "platform/macos/open_command.h"

#include <glib.h>

#include <mutex>
#include <string_view>

namespace quillmore::platform::macos {

namespace {

constexpr std::string_view kSettingsScheme = "x-apple.systempreferences:";

std::mutex mutex;
bool recording = false;
std::string recorded_failure;
std::vector<std::string> recorded;

bool is_notification_pane(std::string_view pane) {
  return pane == "com.apple.Notifications-Settings.extension" || pane == "com.apple.preference.notifications";
}

}  // namespace

base::Status open_address(const std::string& address) {
  {
    std::lock_guard lock(mutex);
    if (recording) {
      recorded.push_back(address);
      if (!recorded_failure.empty()) return base::error(recorded_failure);
      return {};
    }
  }
  std::string_view rest(address);
  if (!rest.starts_with(kSettingsScheme)) return base::error("no program opens " + address);
  rest.remove_prefix(kSettingsScheme.size());
  if (!is_notification_pane(rest.substr(0, rest.find('?')))) return base::error("no settings pane for " + address);

  // No shell, no wait: GLib's intermediate child leaves the program to init, so no zombie stays.
  const char* argv[] = {"gnome-control-center", "notifications", nullptr};
  GError* error = nullptr;
  auto flags = GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL);
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, flags, nullptr, nullptr, nullptr, &error)) {
    std::string text = error ? error->message : "cannot start gnome-control-center";
    if (error) g_error_free(error);
    return base::error(text);
  }
  return {};
}

void record_opened_addresses_for_tests(bool record, std::string failure) {
  std::lock_guard lock(mutex);
  recording = record;
  recorded_failure = std::move(failure);
  recorded.clear();
}

std::vector<std::string> opened_addresses() {
  std::lock_guard lock(mutex);
  return recorded;
}

}  // namespace quillmore::platform::macos

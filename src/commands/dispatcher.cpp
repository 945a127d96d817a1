#include "commands/dispatcher.h"

#include <string_view>

#include "commands/core_commands.h"
#include "commands/print.h"

namespace quillmore::commands {

namespace {

using Command = void (*)(const framework::AppHandle&, framework::Invoke&);

struct Entry {
  std::string_view name;
  Command run;
};

constexpr Entry kCommands[] = {
    {"trace", trace_command},
    {"notify", notify},
    {"app_info", app_info_command},
    {"set_badge", set_badge},
    {"ipc_check", ipc_check},
    {"print_html", print_html},
    {"open_external", open_external_command},
    {"window_focused", window_focused},
    {"push_registration", push_registration},
    {"enable_notifications", enable_notifications_command},
    {"notification_permission", notification_permission},
};

}  // namespace

bool command_dispatcher(const framework::AppHandle& app, const framework::Window&, framework::Invoke& invoke) {
  for (const Entry& entry : kCommands) {
    if (invoke.command == entry.name) {
      entry.run(app, invoke);
      return true;
    }
  }
  return false;
}

}  // namespace quillmore::commands

#include "commands/notify.h"

namespace quillmore::commands {

bool notify_command(const framework::AppHandle&, std::string, std::string, std::optional<bool>, std::optional<bool>,
                    std::optional<std::string>) {
  // filled in with native notifications; until then nothing is shown
  return false;
}

}  // namespace quillmore::commands

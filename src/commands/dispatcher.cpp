#include "commands/dispatcher.h"

namespace quillmore::commands {

bool command_dispatcher(const framework::AppHandle&, const framework::Window&, framework::Invoke&) {
  // filled in with the page commands
  return false;
}

}  // namespace quillmore::commands

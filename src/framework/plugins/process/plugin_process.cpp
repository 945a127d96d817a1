/*
 * Lets pages exit or restart the application. Each command's promise is resolved before app.exit
 * or app.restart is called.
 */
#include "framework/plugins/process/plugin_process.h"

#include "framework/app.h"

namespace quillmore::framework {

bool ProcessPlugin::on_invoke(const AppHandle& app, const Window&, Invoke& invoke) {
  if (invoke.command == "plugin:process|exit") {
    auto code = invoke.arg<std::optional<std::int64_t>>("code");
    if (!code) return invoke.responder.reject(code.error()), true;
    invoke.responder.resolve(nullptr);
    // A missing code exits with 0; the 64-bit value is narrowed to int.
    app.exit(static_cast<int>(code->value_or(0)));
    return true;
  }
  if (invoke.command == "plugin:process|restart") {
    invoke.responder.resolve(nullptr);
    app.restart();
    return true;
  }
  return false;
}

}  // namespace quillmore::framework

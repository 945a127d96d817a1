#pragma once
// The start of the shell: run_shell assembles the framework application with its plugins and the
// shell's callbacks, builds it from the built-in configuration and runs its event loop; setup_app
// turns the built application into the running shell, once, in a fixed order.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "framework/app.h"
#include "json/json.h"

namespace quillmore::lib {

// What a test may change about the start; the program passes none of it.
struct ShellOptions {
  std::optional<framework::Context> context;  // none: the built-in context, made on its own thread
  std::shared_ptr<base::Clock> clock;         // none: the process clock
  std::optional<framework::PathResolver::Env> environment;  // none: the process's environment
};

// Whether one argument (the program path included) is exactly "--hidden".
bool has_hidden_flag(const std::vector<std::string>& args);

// The start up to the built application: the console logger, the hidden flag, the builder with
// its plugins in their fixed order and the shell's callbacks, the context, the build. `args` are
// the process's arguments, the program path first; they are also kept process-wide.
base::Result<framework::App> build_shell(std::shared_ptr<framework::Backend> backend, std::vector<std::string> args,
                                         ShellOptions options = {});

// The whole start. A failed build ends the process with "error while building the Quillmore app: "
// and the error. On the desktop backend the event loop never returns; the headless backend returns
// the running application once setup has run, for a test to drive.
framework::App run_shell(std::shared_ptr<framework::Backend> backend, std::vector<std::string> args,
                         ShellOptions options = {});

// The setup step: run by the framework once, on the main thread, when the event loop is ready.
// `hidden` keeps the main window hidden at creation. An error is fatal ("Failed to setup app: ").
base::Status setup_app(bool hidden, const framework::AppHandle& app);

// The zoom factor a stored `zoom` value restores: a JSON number from 0.5 to 3.0 as it is, anything
// else (absent, text, out of range) 1.0.
double restored_zoom(const std::optional<json::Json>& stored);

// The bootstrap script that defines `window.__QUILLMORE_DESKTOP` (src/bootstrap_script.js);
// every value is inserted JSON-encoded.
std::string bootstrap_script(std::string_view app_url, std::string_view version, std::string_view flavour);

}  // namespace quillmore::lib

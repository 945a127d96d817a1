/*
 * Exposes launch at login as a plugin: initialize resolves the autostart folder and this program's
 * path once, and enable, disable and is_enabled forward to the entry built from them, or return
 * why none could be built.
 */
#include "framework/plugins/autostart/plugin_autostart.h"

#include <filesystem>

#include "framework/app.h"
#include "framework/plugins/autostart/autostart.h"

namespace quillmore::framework {

AutostartPlugin::AutostartPlugin(std::vector<std::string> args) : args_(std::move(args)) {}

AutostartPlugin::~AutostartPlugin() = default;

json::Json AutostartPlugin::options() const { return json::Json{{"args", args_}}; }

base::Status AutostartPlugin::initialize(const AppHandle& app) {
  auto folder = app.path().autostart_dir();
  // A missing folder does not fail initialization; the reason is kept in init_error_ and returned
  // by each later call instead.
  if (!folder) {
    init_error_ = folder.error();
    return {};
  }
  std::error_code ec;
  // The kernel's link for the running process gives the absolute program path that the entry's
  // Exec line requires.
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    init_error_ = "cannot tell where this program is: " + ec.message();
    return {};
  }
  std::string name = app.app_name();
  autostart_ = std::make_unique<plugins::Autostart>(*folder, app.config().identifier, name, program, args_);
  return {};
}

base::Status AutostartPlugin::enable() const {
  if (!autostart_) return base::error(init_error_);
  return autostart_->enable();
}

base::Status AutostartPlugin::disable() const {
  if (!autostart_) return base::error(init_error_);
  return autostart_->disable();
}

base::Result<bool> AutostartPlugin::is_enabled() const {
  if (!autostart_) return base::error(init_error_);
  return autostart_->is_enabled();
}

}  // namespace quillmore::framework

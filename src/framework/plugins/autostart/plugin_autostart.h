#pragma once
// Launch at login: an XDG autostart entry (a per-user launch agent on macOS) that starts this
// program with the given arguments.

#include <memory>
#include <string>
#include <vector>

#include "framework/plugin.h"

namespace quillmore::framework {

namespace plugins {
class Autostart;
}

class AutostartPlugin final : public Plugin {
 public:
  explicit AutostartPlugin(std::vector<std::string> args);
  ~AutostartPlugin() override;

  std::string_view name() const override { return "autostart"; }
  json::Json options() const override;
  base::Status initialize(const AppHandle& app) override;

  const std::vector<std::string>& args() const { return args_; }
  base::Status enable() const;
  base::Status disable() const;
  base::Result<bool> is_enabled() const;

 private:
  std::vector<std::string> args_;
  std::unique_ptr<plugins::Autostart> autostart_;
  std::string init_error_;  // why there is no entry to manage (no config folder)
};

}  // namespace quillmore::framework

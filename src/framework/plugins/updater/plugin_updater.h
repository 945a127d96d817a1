#pragma once
// The updater plugin: its endpoints and public key come from the configuration's "updater"
// section.

#include <memory>
#include <optional>

#include "framework/plugin.h"
#include "framework/updater/updater.h"

namespace quillmore::framework {

class UpdaterPlugin final : public Plugin {
 public:
  // `factory` makes the updater; none: default_updater_factory().
  explicit UpdaterPlugin(UpdaterFactory factory = nullptr);

  std::string_view name() const override { return "updater"; }
  json::Json options() const override;
  // Reads the section; its absence or a malformed one is reported by updater(), not here, so that a
  // build without updates still runs.
  base::Status initialize(const AppHandle& app) override;

  const std::optional<UpdaterConfig>& config() const { return config_; }
  // An updater for the running version, or an error fit to show ("updater unavailable: ...").
  base::Result<std::shared_ptr<Updater>> updater() const;

 private:
  UpdaterFactory factory_;
  std::optional<UpdaterConfig> config_;
  std::string config_error_;
  SemVer current_version_;
};

}  // namespace quillmore::framework

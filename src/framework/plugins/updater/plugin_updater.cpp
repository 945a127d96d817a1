/*
 * Reads the "updater" section once, in initialize, into either a config or an error message.
 * updater() later returns that message, or calls the factory with the config and the running
 * version.
 */
#include "framework/plugins/updater/plugin_updater.h"

#include "framework/app.h"

namespace quillmore::framework {

UpdaterPlugin::UpdaterPlugin(UpdaterFactory factory)
    : factory_(factory ? std::move(factory) : default_updater_factory()) {}

json::Json UpdaterPlugin::options() const {
  // Without a valid configuration the reported options are an empty object.
  if (!config_) return json::Json::object();
  return json::Json{{"endpoints", config_->endpoints}, {"pubkey", config_->pubkey}};
}

base::Status UpdaterPlugin::initialize(const AppHandle& app) {
  current_version_ = app.package_info().version;
  auto section = app.plugin_config("updater");
  if (!section) {
    config_error_ = "the configuration has no updater section";
    // initialize never fails; a missing or incomplete section is only recorded for updater() to
    // report.
    return {};
  }
  UpdaterConfig config;
  if (section->is_object() && section->contains("endpoints") && (*section)["endpoints"].is_array()) {
    for (const auto& endpoint : (*section)["endpoints"]) {
      if (endpoint.is_string()) config.endpoints.push_back(endpoint.get<std::string>());
    }
  }
  if (section->is_object() && section->contains("pubkey") && (*section)["pubkey"].is_string()) {
    config.pubkey = (*section)["pubkey"].get<std::string>();
  }
  // Endpoints are checked before the key, so a section missing both reports only the missing
  // endpoint.
  if (config.endpoints.empty()) {
    config_error_ = "the updater section names no endpoint";
  } else if (config.pubkey.empty()) {
    config_error_ = "the updater section has no public key";
  } else {
    config_ = std::move(config);
  }
  return {};
}

base::Result<std::shared_ptr<Updater>> UpdaterPlugin::updater() const {
  if (!config_) return base::error(config_error_);
  return factory_(*config_, current_version_);
}

}  // namespace quillmore::framework

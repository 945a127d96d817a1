/*
 * Reads deep-link schemes from the configuration and relays URLs the system opens. on_urls_opened
 * parses them into current_ and hands the raw texts to every listener attached so far. mutex_
 * guards current_ and listeners_ across threads.
 */
#include "framework/plugins/deep_link/plugin_deep_link.h"

#include "framework/app.h"

namespace quillmore::framework {

json::Json DeepLinkPlugin::options() const { return json::Json{{"schemes", schemes_}}; }

base::Status DeepLinkPlugin::initialize(const AppHandle& app) {
  auto section = app.plugin_config("deep-link");
  // A section that is not an object, or has no "desktop" key, means no schemes rather than an
  // error.
  if (!section) return {};  // no schemes of its own: the plugin only passes on what the system opens
  const json::Json* desktop = section->is_object() && section->contains("desktop") ? &(*section)["desktop"] : nullptr;
  if (desktop == nullptr) return {};
  if (!desktop->is_object() || !desktop->contains("schemes") || !(*desktop)["schemes"].is_array()) {
    return base::error("deep-link.desktop.schemes must be a list of schemes");
  }
  for (const auto& scheme : (*desktop)["schemes"]) {
    if (!scheme.is_string() || scheme.get<std::string>().empty()) {
      return base::error("deep-link.desktop.schemes must be a list of schemes");
    }
    schemes_.push_back(scheme.get<std::string>());
  }
  return {};
}

base::Result<std::optional<std::vector<url::Url>>> DeepLinkPlugin::get_current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void DeepLinkPlugin::on_open_url(OpenUrlListener listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(listener));
}

void DeepLinkPlugin::on_urls_opened(const AppHandle&, const std::vector<std::string>& urls) {
  // An empty batch changes nothing and notifies no one.
  if (urls.empty()) return;
  std::vector<url::Url> parsed;
  json::Json payload = json::Json::array();
  for (const auto& text : urls) {
    payload.push_back(text);
    // Texts that fail to parse still reach listeners in the payload; only parsed ones can become
    // current.
    if (auto url = url::Url::parse(text)) parsed.push_back(*url);
  }
  std::vector<OpenUrlListener> listeners;
  {
    std::lock_guard lock(mutex_);
    // When none parse, the previous current URLs are kept.
    if (!parsed.empty()) current_ = parsed;
    // Listeners are copied under the lock and called after it is released, so a listener may call
    // on_open_url or get_current without deadlocking.
    listeners = listeners_;
  }
  for (const auto& listener : listeners) listener(payload);
}

void DeepLinkPlugin::release() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

}  // namespace quillmore::framework

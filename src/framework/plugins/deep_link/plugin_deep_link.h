#pragma once
// Deep links under the schemes of the configuration's "deep-link" section (desktop.schemes).
//
// The plugin reports the URLs that the system handed to the application with an open-URL event:
// the ones a launch was opened with (get_current) and the ones that arrive while it runs
// (on_open_url). On Linux a deep link arrives as a launch argument instead, which the application
// reads with its other arguments; the plugin does not report those a second time.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/plugin.h"
#include "url/url.h"

namespace quillmore::framework {

// Receives the event's payload: a JSON array of URL texts, in the order the system gave them.
using OpenUrlListener = std::function<void(const json::Json& payload)>;

class DeepLinkPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "deep-link"; }
  json::Json options() const override;
  // Reads the schemes from the "deep-link" section; a malformed section fails the build.
  base::Status initialize(const AppHandle& app) override;

  const std::vector<std::string>& schemes() const { return schemes_; }
  // The URLs this launch was opened with; nullopt when there were none.
  base::Result<std::optional<std::vector<url::Url>>> get_current() const;
  // Adds a listener for URLs opened while the application runs.
  void on_open_url(OpenUrlListener listener);

  // The parsed ones become the current URLs; the listeners attached so far receive them all. The
  // launch's own arrive while the application is built, before anyone can listen.
  void on_urls_opened(const AppHandle& app, const std::vector<std::string>& urls) override;
  void release() override;

 private:
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::optional<std::vector<url::Url>> current_;
  std::vector<OpenUrlListener> listeners_;
};

}  // namespace quillmore::framework

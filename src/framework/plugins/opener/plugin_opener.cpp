/*
 * Opens URLs with the system handler, either directly through open_url or through the page command
 * "plugin:opener|open_url", which resolves with null on success and rejects with the error text.
 */
#include "framework/plugins/opener/plugin_opener.h"

#include "framework/app_core.h"

namespace quillmore::framework {

base::Status OpenerPlugin::initialize(const AppHandle& app) {
  app_ = app.weak();
  return {};
}

bool OpenerPlugin::on_invoke(const AppHandle&, const Window&, Invoke& invoke) {
  // Returning false marks the command as not handled here.
  if (invoke.command != "plugin:opener|open_url") return false;
  auto url = invoke.arg<std::string>("url");
  if (!url) {
    invoke.responder.reject(url.error());
    return true;
  }
  if (auto status = open_url(*url); !status) {
    invoke.responder.reject(status.error());
  } else {
    invoke.responder.resolve(nullptr);
  }
  return true;
}

base::Status OpenerPlugin::open_url(std::string_view url) const {
  auto app = app_.lock();
  if (!app) return base::error("the application is gone");
  auto core = app->core();
  // Copied into an owned string because the view may not outlive the task run on the main thread.
  std::string text(url);
  return core->on_main([core, text] { return core->backend->open_url(text); });
}

}  // namespace quillmore::framework

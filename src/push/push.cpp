#include "push/push.h"

#include <algorithm>

#include "json/json.h"
#include "log/log.h"
#include "native/bundle.h"
#include "platform/macos/security.h"
#include "push/push_registration.h"
#include "push/push_result.h"
#include "state/app_state.h"
#include "trace/record.h"

namespace quillmore::push {

namespace pm = platform::macos;

namespace {
constexpr std::string_view kTarget = "quillmore_desktop_lib::push";
}  // namespace

void setup_push(const framework::AppHandle& app) {
  const auto environment = push_environment(app.args());
  if (!environment) {
    log::info(kTarget, "push: not available in this build (signed without the push entitlement, or not an app bundle)");
    trace::record_trace("shell", "push", json::Json{{"state", "unavailable"}});
    return;
  }
  if (auto shared = state::app_state(app)) shared->push_state.set(Pending{});
  register_for_push(app, *environment);
  spawn_push_retry_loop(app, *environment);
}

std::optional<std::string> fallback_push_environment(const std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), kTestPushRegister) != args.end()) return "production";
  return std::nullopt;
}

std::optional<std::string> entitlement_push_environment() {
  if (!native::is_app_bundle()) return std::nullopt;
  const pm::SecTaskRef task = pm::SecTaskCreateFromSelf(nullptr);
  if (!task) return std::nullopt;
  const auto value = pm::SecTaskCopyValueForEntitlement(task, kPushEntitlement, nullptr);
  if (!value) return std::nullopt;
  const auto text = pm::ns_string_text(*value);
  if (text == "production") return "production";
  if (text == "development") return "sandbox";
  return std::nullopt;
}

std::optional<std::string> push_environment(const std::vector<std::string>& args) {
  if (auto environment = entitlement_push_environment()) return environment;
  return fallback_push_environment(args);
}

}  // namespace quillmore::push

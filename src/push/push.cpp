#include "push/push.h"

#include "json/json.h"
#include "log/log.h"
#include "push/push_environment.h"
#include "push/push_registration.h"
#include "push/push_result.h"
#include "state/app_state.h"
#include "trace/record.h"

namespace quillmore::push {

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

}  // namespace quillmore::push

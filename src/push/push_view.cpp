#include "push/push_view.h"

#include <type_traits>

#include "base/blob.h"
#include "json/json.h"
#include "json/script_template.h"
#include "state/app_state.h"

namespace quillmore::embedded {
const base::Blob& push_script_js();  // push_script.js, a template
}  // namespace quillmore::embedded

namespace quillmore::push {

PushState current_push_state(const framework::AppHandle& app) {
  auto state = state::app_state(app);
  return state ? state->push_state.get() : PushState{Unavailable{}};
}

PushRegistrationView view_of(const PushState& state, const std::string& bundle_id) {
  return std::visit(
      [&](const auto& s) -> PushRegistrationView {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Unavailable>) {
          return {.state = "unavailable"};
        } else if constexpr (std::is_same_v<S, Pending>) {
          return {.state = "pending"};
        } else if constexpr (std::is_same_v<S, Registered>) {
          return {.state = "registered", .token = s.token, .bundle_id = bundle_id, .environment = s.environment};
        } else {
          return {.state = "failed", .error = s.error};
        }
      },
      state);
}

PushRegistrationView push_registration_view(const framework::AppHandle& app) {
  return view_of(current_push_state(app), app.config().identifier);
}

void write_push_view(const PushRegistrationView& view, std::string& out) {
  out += "{\"state\":" + json::encode_string(view.state);
  auto field = [&out](const char* key, const std::optional<std::string>& value) {
    if (value) out += std::string(",\"") + key + "\":" + json::encode_string(*value);
  };
  field("token", view.token);
  field("bundleId", view.bundle_id);
  field("environment", view.environment);
  field("error", view.error);
  out += '}';
}

std::string pretty_push_view(const PushRegistrationView& view) {
  std::string out = "{\n  \"state\": " + json::encode_string(view.state);
  auto field = [&out](const char* key, const std::optional<std::string>& value) {
    if (value) out += std::string(",\n  \"") + key + "\": " + json::encode_string(*value);
  };
  field("token", view.token);
  field("bundleId", view.bundle_id);
  field("environment", view.environment);
  field("error", view.error);
  out += "\n}";
  return out;
}

std::string push_script(std::string_view compact_view) {
  return json::fill_script_template(embedded::push_script_js().view(), {{"VIEW", compact_view}});
}

void publish_push(const framework::AppHandle& app) {
  auto main = app.get_window("main");
  if (!main) return;
  std::string compact;
  write_push_view(push_registration_view(app), compact);
  (void)main->eval(push_script(compact));
}

}  // namespace quillmore::push

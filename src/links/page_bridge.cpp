#include "links/page_bridge.h"

#include "base/blob.h"
#include "framework/assets.h"
#include "json/json.h"
#include "json/script_template.h"
#include "links/link_policy.h"
#include "log/log.h"
#include "state/app_state.h"
#include "window/lifecycle.h"

namespace quillmore::embedded {
const base::Blob& bridge_script_js();
const base::Blob& waiting_bridge_script_js();
}  // namespace quillmore::embedded

namespace quillmore::links {

namespace {

constexpr std::string_view kTarget = "quillmore_desktop_lib::links";

}  // namespace

bool is_in_app_route(std::string_view route) {
  return route.starts_with('/') && !route.starts_with("//");
}

std::string bridge_script(std::string_view call, std::string_view base_json, std::string_view route_json) {
  static const std::string start_page_scheme = json::encode_string(framework::kAssetScheme);
  return json::fill_script_template(
      embedded::bridge_script_js().view(),
      {{"CALL", call}, {"START_PAGE_SCHEME", start_page_scheme}, {"BASE_ADDRESS", base_json}, {"ROUTE", route_json}});
}

std::string waiting_bridge_script(std::string_view call) {
  return json::fill_script_template(embedded::waiting_bridge_script_js().view(), {{"CALL", call}});
}

void open_route(const framework::AppHandle& app, std::string_view route) {
  if (!is_in_app_route(route)) {
    log::warn(kTarget, "navigate: refused {}", route);
    return;
  }
  call_page_bridge(app, "b.navigate(" + json::encode_string(route) + ")", route);
}

void call_page_bridge(const framework::AppHandle& app, std::string_view call, std::string_view route) {
  window::show_main_window(app);
  auto state = state::app_state(app);
  // A second launch can hand a route over before setup has made the state: there is no
  // dashboard to lead yet.
  if (!state) return;

  const std::string app_url = state->config.app_url.href();
  const std::string script =
      bridge_script(call, json::encode_string(trimslash(app_url)), json::encode_string(route));
  if (!state->page_ready.load()) state->pending_script.set(waiting_bridge_script(call));
  if (auto main = app.get_window("main")) (void)main->eval(script);
}

}  // namespace quillmore::links

#include "links/link_policy.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/text.h"
#include "framework/assets.h"
#include "framework/plugins/opener/plugin_opener.h"
#include "log/log.h"
#include "permission/permission.h"
#include "push/push_view.h"
#include "state/app_state.h"
#include "url/percent.h"
#include "window/zoom.h"

namespace quillmore::links {

namespace {

constexpr std::string_view kLinksTarget = "quillmore_desktop_lib::links";
constexpr std::string_view kWindowTarget = "quillmore_desktop_lib::window";

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

bool is_attachment_parameter(std::string_view parameter) {
  std::string name = base::ascii_lower(url::percent_decode(parameter.substr(0, parameter.find('='))));
  // Some clients read the query as a form, where "+" is a space, and trim the names.
  std::replace(name.begin(), name.end(), '+', ' ');
  return base::trim(name, " \t\r\n").starts_with("attach");
}

}  // namespace

std::string_view trimslash(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

bool same_origin(const url::Url& a, const url::Url& b) { return a.origin() == b.origin(); }

bool is_app_origin(const config::Flavour& config, const url::Url& url) {
  if (same_origin(url, config.app_url)) return true;
  for (const auto& extra : config.extra_origins) {
    if (same_origin(url, extra)) return true;
  }
  return false;
}

bool is_app_url(const config::Flavour& config, const url::Url& url) {
  const std::string& scheme = url.scheme();
  if (scheme == "blob" || scheme == "data" || scheme == "about" || scheme == framework::kAssetScheme) return true;
  if (is_web_scheme(scheme)) return is_app_origin(config, url);
  return false;
}

std::optional<std::string> mailto_without_attachments(const url::Url& mailto) {
  const auto& query = mailto.query();
  if (mailto.scheme() != "mailto" || !query) return std::nullopt;
  std::string kept;
  bool removed = false, any_kept = false;
  std::string_view rest = *query;
  while (true) {
    const auto end = rest.find('&');
    const std::string_view parameter = rest.substr(0, end);
    if (is_attachment_parameter(parameter)) {
      removed = true;
    } else {
      if (any_kept) kept.push_back('&');
      kept.append(parameter);
      any_kept = true;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (!removed) return std::nullopt;
  std::string text = mailto.href();
  const std::size_t tail = query->size() + 1 + (mailto.fragment() ? mailto.fragment()->size() + 1 : 0);
  text.resize(text.size() - tail);
  if (any_kept) text += "?" + kept;
  if (mailto.fragment()) text += "#" + *mailto.fragment();
  return text;
}

void open_external(const framework::AppHandle& app, std::string_view address) {
  auto parsed = url::Url::parse(address);
  if (!parsed) {
    log::warn(kLinksTarget, "open_external: not a URL: {}", address);
    return;
  }
  const std::string& scheme = parsed->scheme();
  if (!is_web_scheme(scheme) && scheme != "mailto") {
    log::warn(kLinksTarget, "open_external: refused scheme {}", scheme);
    return;
  }
  std::string target = parsed->href();
  if (auto without = mailto_without_attachments(*parsed)) {
    log::warn(kLinksTarget, "open_external: removed attachment parameters from {}", address);
    target = std::move(*without);
  }
  // The normalised text always begins with its scheme, so the opener can never take it for an
  // option, and it reaches the handler as one argument.
  auto opener = app.plugin<framework::OpenerPlugin>();
  base::Status opened = opener ? opener->open_url(target) : base::error("the opener plugin is not registered");
  if (!opened) log::warn(kLinksTarget, "open_external failed for {}: {}", address, opened.error());
}

framework::Decision navigation_handler(const framework::AppHandle& app, const config::Flavour& config,
                                      const url::Url& url) {
  if (is_app_url(config, url)) return framework::Decision::allow;
  const std::string text = url.href();
  log::info(kWindowTarget, "navigation to {} → system browser", text);
  open_external(app, text);
  return framework::Decision::block;
}

framework::NewWindowResponse new_window_handler(const framework::AppHandle& app, const url::Url& url,
                                                const framework::WindowFeatures&) {
  // Even a dashboard address: the main window is the app's only window onto the dashboard.
  open_external(app, url.href());
  return framework::NewWindowResponse::deny();
}

void page_load_handler(const framework::AppHandle& app, const framework::Window& window, const url::Url& url,
                       framework::PageLoadEvent event) {
  if (event != framework::PageLoadEvent::finished) return;

  // A new document starts at the web view's own zoom, so the kept factor goes on again.
  const double zoom = window::current_zoom(app);
  if (std::abs(zoom - 1.0) > std::numeric_limits<double>::epsilon()) (void)window.set_zoom(zoom);

  permission::publish_permission(app);
  push::publish_push(app);

  auto state = state::app_state(app);
  if (!state || !is_web_scheme(url.scheme()) || !is_app_origin(state->config, url)) return;
  state->page_ready.exchange(true);
  auto script = state->pending_script.take();
  if (!script) return;
  if (auto main = app.get_window("main")) (void)main->eval(std::move(*script));
}

}  // namespace quillmore::links

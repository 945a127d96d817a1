/*
 * Decides at start whether a production build still has to announce its install and, if so, hands
 * the report to a detached thread. prepare_install_ping checks the flavour, the data folder and
 * the flag file, and only then asks for the platform values and builds the address and report
 * fields. start_install_ping supplies the real path resolver, version, platform values and
 * accounts host, and moves the result into the thread that calls send_install_ping.
 */
#include "install/install_ping.h"

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "config/build_settings.h"
#include "install/send_install_ping.h"
#include "log/log.h"
#include "process/fatal.h"

namespace quillmore::install {

namespace {

constexpr std::string_view kTarget = "quillmore_desktop_lib::install";

}  // namespace

std::optional<PendingReport> prepare_install_ping(const framework::PathResolver& paths, const config::Flavour& flavour,
                                                  const std::string& version,
                                                  const std::function<PlatformValues()>& values,
                                                  std::string_view base_url) {
  if (flavour.flavour != "prod") {
    log::debug(kTarget, "install ping skipped (debug build or dev flavour)");
    return std::nullopt;
  }
  auto data_dir = paths.app_data_dir();
  if (!data_dir) {
    log::warn(kTarget, "install ping skipped: no data folder ({})", data_dir.error());
    return std::nullopt;
  }
  PendingReport pending;
  pending.flag_path = *data_dir / kFlagFileName;
  // Whatever stands there, even an empty file or a folder, means the install was announced.
  std::error_code ec;
  (void)std::filesystem::status(pending.flag_path, ec);
  // Any error from status, not only absence, counts as no flag, so the report goes ahead.
  if (!ec) return std::nullopt;

  const PlatformValues platform = values();
  pending.report.platform = platform.platform;
  pending.report.version = version;
  if (!build_settings::build_id.empty()) pending.report.build = std::string(build_settings::build_id);
  pending.report.device = platform.device;
  pending.report.os = platform.os;
  pending.report.locale = platform.locale;
  pending.address = report_address(base_url);
  return pending;
}

void start_install_ping(const framework::AppHandle& app, const config::Flavour& flavour) {
  // No trailing slash, as report_address expects.
  const std::string base_url = fmt::format("https://{}", build_settings::accounts_host);
  auto pending =
      prepare_install_ping(app.path(), flavour, app.package_info().version_text(), current_platform_values, base_url);
  if (!pending) return;
  try {
    // The lambda holds its own copies of the handle and the pending report, since the caller may
    // return before the thread runs.
    std::thread([app, pending = std::move(*pending)] {
      send_install_ping(pending.address, pending.report, pending.flag_path, app.clock());
    }).detach();
  } catch (const std::system_error& e) {
    process::end_process(std::string("failed to spawn the install ping thread: ") + e.what());
  }
}

}  // namespace quillmore::install

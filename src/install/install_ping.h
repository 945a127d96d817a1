#pragma once
// The install report: a production build tells the maker's accounts service once that it has been
// installed.

#include <filesystem>
#include <optional>
#include <string>

#include "config/flavour.h"
#include "framework/app.h"
#include "framework/paths.h"
#include "install/install_report.h"
#include "install/platform_values.h"

namespace quillmore::install {

// The flag file in the application data folder; its existence alone stops further reports.
inline constexpr std::string_view kFlagFileName = "install_ping_sent";

// What the report thread owns.
struct PendingReport {
  std::string address;
  InstallReport report;
  std::filesystem::path flag_path;
};

// Decides whether this start reports: only a flavour of exactly "prod", with a data folder and no
// flag file of any kind. Logs a skip as it should be logged; `values` is asked only when a report
// is due, since it may run system programs.
std::optional<PendingReport> prepare_install_ping(const framework::PathResolver& paths, const config::Flavour& flavour,
                                                  const std::string& version,
                                                  const std::function<PlatformValues()>& values,
                                                  std::string_view base_url);

// Decides whether this start reports the install and, when it does, starts the report's thread.
void start_install_ping(const framework::AppHandle& app, const config::Flavour& flavour);

}  // namespace quillmore::install

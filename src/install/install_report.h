#pragma once
// The install report's request: its body, its address and its user agent.

#include <optional>
#include <string>
#include <string_view>

namespace quillmore::install {

struct InstallReport {
  std::string platform;
  std::string version;
  std::optional<std::string> build = std::nullopt;
  std::string channel = "download";
  bool reinstall = false;
  std::optional<std::string> device = std::nullopt;
  std::optional<std::string> os = std::nullopt;
  std::optional<std::string> locale = std::nullopt;
};

// Compact JSON, the keys in the order platform, version, build, channel, reinstall, device, os,
// locale; absent values are left out, never null.
std::string report_body(const InstallReport& report);

// "{base}/v1/quillmore/installs"; `base_url` is an origin without a trailing "/".
std::string report_address(std::string_view base_url);

// "Quillmore-Desktop/{version} ({platform})".
std::string report_user_agent(const InstallReport& report);

}  // namespace quillmore::install

/*
 * Turns an InstallReport into its request parts; report_body's assignment order is the key order
 * on the wire, since OrderedJson keeps insertion order, and each optional field is written only
 * when set.
 */
#include "install/install_report.h"

#include <fmt/format.h>

#include "framework/http_request.h"
#include "json/json.h"

namespace quillmore::install {

std::string report_body(const InstallReport& report) {
  json::OrderedJson body = json::OrderedJson::object();
  body["platform"] = report.platform;
  body["version"] = report.version;
  if (report.build) body["build"] = *report.build;
  body["channel"] = report.channel;
  body["reinstall"] = report.reinstall;
  if (report.device) body["device"] = *report.device;
  if (report.os) body["os"] = *report.os;
  if (report.locale) body["locale"] = *report.locale;
  return json::dump_ordered(body);
}

std::string report_address(std::string_view base_url) { return fmt::format("{}/v1/{}/installs", base_url, "quillmore"); }

std::string report_user_agent(const InstallReport& report) {
  return framework::application_user_agent(report.version, report.platform);
}

}  // namespace quillmore::install

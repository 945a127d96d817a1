#include "config/permissions.h"

#include <utility>

#include "config/build_settings.h"

namespace quillmore::config {

namespace {

namespace acl = framework::acl;

std::string https_pattern(std::string_view host) { return "https://" + std::string(host) + "/*"; }

}  // namespace

acl::Manifest shell_manifest() {
  // The shell's commands go by their bare names.
  return acl::command_manifest(std::string(kShellManifest), "", kShellCommands);
}

base::Result<acl::Capability> main_capability() {
  acl::Capability capability;
  capability.identifier = "main-capability";
  capability.description = "The dashboard in the main window may use the shell's page commands.";
  capability.windows = {"main"};
  capability.contexts.push_back(acl::ExecutionContext::local());
  for (std::string_view host :
       {build_settings::dev_host, build_settings::dashboard_host, build_settings::web_app_host}) {
    auto pattern = url::HostPattern::parse(https_pattern(host));
    if (!pattern) return base::error("the build's host " + std::string(host) + " makes no address pattern");
    capability.contexts.push_back(acl::ExecutionContext::remote(std::move(*pattern)));
  }
  for (std::string_view command : kShellCommands) capability.permissions.push_back(permission_identifier("allow", command));
  // Of the framework's own commands that a page could be granted, only the platform query is
  // served by our framework; the core areas offer no page commands, so there is nothing more to
  // grant.
  capability.permissions.push_back("os:allow-platform");
  capability.platforms = {"macOS"};
  return capability;
}

base::Result<acl::PermissionTable> shell_permission_table() {
  acl::PermissionTable table;
  table.manifests = acl::framework_manifests();
  table.manifests[std::string(kShellManifest)] = shell_manifest();
  auto capability = main_capability();
  if (!capability) return base::error(capability.error());
  if (auto status = acl::add_capability(table, *capability, kShellManifest); !status) {
    return base::error(status.error());
  }
  return table;
}

}  // namespace quillmore::config

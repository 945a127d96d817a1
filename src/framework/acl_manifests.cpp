// The framework's own permission manifests: one for each plugin that serves page commands, and
// nothing else, so that a table can grant only what a page can really reach. Each command is
// allowed by "allow-<command>" (underscores become hyphens) and refused by "deny-<command>";
// commands are named "plugin:<plugin>|<command>". The core areas (application, events, images,
// menus, paths, resources, status item, web views, windows) serve no page commands here, so they
// have no manifests; a command no manifest names is refused by every table.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/acl.h"

namespace quillmore::framework::acl {
namespace {

struct Area {
  std::string_view manifest;  // "os"
  std::string_view prefix;    // the command prefix: "plugin:os|"
  std::vector<std::string_view> commands;
};

// Exactly the commands that the plugins' on_invoke serve.
std::vector<Area> served_areas() {
  return {
      {"opener", "plugin:opener|", {"open_url"}},
      {"process", "plugin:process|", {"exit", "restart"}},
      {"os", "plugin:os|", {"platform", "version", "arch", "locale"}},
  };
}

}  // namespace

std::map<std::string, Manifest> framework_manifests() {
  std::map<std::string, Manifest> manifests;
  for (const auto& area : served_areas()) {
    Manifest manifest = command_manifest(std::string(area.manifest), area.prefix, area.commands);
    // Nothing is granted by default: a page reaches a plugin only through a named permission.
    manifest.default_set = PermissionSet{"default", {}};
    manifests[manifest.name] = std::move(manifest);
  }
  return manifests;
}

std::string permission_identifier(std::string_view kind, std::string_view command) {
  std::string identifier = std::string(kind) + "-";
  for (char c : command) identifier += c == '_' ? '-' : c;
  return identifier;
}

Manifest command_manifest(std::string name, std::string_view command_prefix, std::span<const std::string_view> commands) {
  Manifest manifest;
  manifest.name = std::move(name);
  for (std::string_view command : commands) {
    const std::string full = std::string(command_prefix) + std::string(command);
    const std::string allow = permission_identifier("allow", command);
    const std::string deny = permission_identifier("deny", command);
    manifest.permissions[allow] = Permission{allow, std::nullopt, {full}, {}, {}};
    manifest.permissions[deny] = Permission{deny, std::nullopt, {}, {full}, {}};
  }
  return manifest;
}

}  // namespace quillmore::framework::acl

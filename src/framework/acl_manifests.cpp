// The framework's own permission manifests: one for each plugin that serves page commands, and
// nothing else, so that a table can grant only what a page can really reach. Each command is
// allowed by "allow-<command>" (underscores become hyphens) and refused by "deny-<command>";
// commands are named "plugin:<plugin>|<command>". The core areas (application, events, images,
// menus, paths, resources, status item, web views, windows) serve no page commands here, so they
// have no manifests; a command no manifest names is refused by every table.

#include <string>
#include <vector>

#include "framework/acl.h"

namespace quillmore::framework::acl {
namespace {

std::string hyphenated(std::string s) {
  for (char& c : s) {
    if (c == '_') c = '-';
  }
  return s;
}

struct Area {
  const char* manifest;  // "os"
  const char* prefix;    // the command prefix: "plugin:os|"
  std::vector<std::string> commands;
};

Manifest make_manifest(const Area& area) {
  Manifest m;
  m.name = area.manifest;
  for (const auto& command : area.commands) {
    std::string full = area.prefix + command;
    std::string allow = "allow-" + hyphenated(command);
    std::string deny = "deny-" + hyphenated(command);
    m.permissions[allow] = Permission{allow, std::nullopt, {full}, {}, {}};
    m.permissions[deny] = Permission{deny, std::nullopt, {}, {full}, {}};
  }
  // Nothing is granted by default: a page reaches a plugin only through a named permission.
  m.default_set = PermissionSet{"default", {}};
  return m;
}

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
  for (const auto& area : served_areas()) manifests[area.manifest] = make_manifest(area);
  return manifests;
}

}  // namespace quillmore::framework::acl

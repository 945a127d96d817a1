// The framework's own permission manifests: one per core area, gathered by "core:default", and one
// per plugin that offers page commands. Each command is allowed by "allow-<command>" (underscores
// become hyphens) and refused by "deny-<command>". Commands are named "plugin:<area>|<command>".
// Of these, the framework itself serves the operating-system plugin's queries; the others are
// named so that permission tables can refuse them, and answer "Command {} not found" if granted.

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
  const char* manifest;  // "core:window", "os"
  const char* prefix;    // the command prefix: "plugin:window|"
  std::vector<std::string> defaults;
  std::vector<std::string> others;
};

Manifest make_manifest(const Area& area) {
  Manifest m;
  m.name = area.manifest;
  PermissionSet defaults{"default", {}};
  auto add = [&](const std::string& command, bool in_default) {
    std::string full = area.prefix + command;
    std::string allow = "allow-" + hyphenated(command);
    std::string deny = "deny-" + hyphenated(command);
    m.permissions[allow] = Permission{allow, std::nullopt, {full}, {}, {}};
    m.permissions[deny] = Permission{deny, std::nullopt, {}, {full}, {}};
    if (in_default) defaults.permissions.push_back(allow);
  };
  for (const auto& c : area.defaults) add(c, true);
  for (const auto& c : area.others) add(c, false);
  m.default_set = defaults;
  return m;
}

std::vector<Area> core_areas() {
  return {
      {"core:app", "plugin:app|",
       {"version", "name", "framework_version", "identifier", "bundle_type", "register_listener", "remove_listener",
        "supports_multiple_windows"},
       {"app_show", "app_hide", "set_app_theme"}},
      {"core:event", "plugin:event|", {"listen", "unlisten", "emit", "emit_to"}, {}},
      {"core:image", "plugin:image|", {"new", "from_bytes", "from_path", "rgba", "size"}, {}},
      {"core:menu", "plugin:menu|",
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
        "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"},
       {}},
      {"core:path", "plugin:path|",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"},
       {}},
      {"core:resources", "plugin:resources|", {"close"}, {}},
      {"core:tray", "plugin:tray|",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"},
       {}},
      {"core:webview", "plugin:webview|",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
       {"create_webview", "set_webview_zoom", "print"}},
      {"core:window", "plugin:window|",
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
        "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
        "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
        "is_always_on_top", "is_always_on_bottom", "is_skip_taskbar", "internal_toggle_maximize"},
       {"show", "hide", "set_focus", "close", "minimize", "unminimize", "set_title", "set_size", "set_position"}},
  };
}

std::vector<Area> plugin_areas() {
  return {
      {"opener", "plugin:opener|", {}, {"open_url", "open_path", "reveal_item_in_dir"}},
      {"notification", "plugin:notification|", {}, {"is_permission_granted", "request_permission", "notify"}},
      {"dialog", "plugin:dialog|", {}, {"message", "ask", "confirm", "open", "save"}},
      {"deep-link", "plugin:deep-link|", {}, {"get_current"}},
      {"store", "plugin:store|", {}, {"load", "get", "set", "delete", "clear", "keys", "save"}},
      {"process", "plugin:process|", {}, {"exit", "restart"}},
      {"os", "plugin:os|", {}, {"platform", "version", "arch", "locale", "family", "os_type", "hostname", "exe_extension"}},
      {"window-state", "plugin:window-state|", {}, {"save_window_state", "restore_state", "filename"}},
      {"autostart", "plugin:autostart|", {}, {"enable", "disable", "is_enabled"}},
      {"updater", "plugin:updater|", {}, {"check", "download", "install", "download_and_install"}},
  };
}

}  // namespace

std::map<std::string, Manifest> framework_manifests() {
  std::map<std::string, Manifest> manifests;
  Manifest core;
  core.name = "core";
  PermissionSet core_default{"default", {}};
  for (const auto& area : core_areas()) {
    manifests[area.manifest] = make_manifest(area);
    core_default.permissions.push_back(std::string(area.manifest) + ":default");
  }
  core.default_set = core_default;
  manifests["core"] = core;
  for (const auto& area : plugin_areas()) manifests[area.manifest] = make_manifest(area);
  return manifests;
}

}  // namespace quillmore::framework::acl

#pragma once
// The application context: everything built into the program that the framework needs to build
// the application. It is made once per process and moved into the builder.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "framework/acl.h"
#include "framework/assets.h"
#include "framework/semver.h"
#include "framework/types.h"
#include "json/json.h"

namespace quillmore::framework {

struct PackageInfo {
  std::string name;     // "Quillmore"
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;  // "quillmore-desktop"

  std::string version_text() const { return version.to_string(); }
};

struct AppConfig {
  std::optional<std::string> product_name;
  std::string version;
  std::string identifier;  // "com.vantorelle.quillmore.desktop"
  // Plugin settings: section name to JSON value ("deep-link", "updater", "quillmore").
  std::map<std::string, json::Json, std::less<>> plugins;
};

struct Context {
  AppConfig config;
  PackageInfo package;
  std::optional<Image> default_window_icon;
  AssetTable assets;
  acl::PermissionTable permissions;
};

}  // namespace quillmore::framework

#pragma once
// The application context: everything built into the program that the framework needs to build
// the application. It is made once per process and moved into the builder.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "framework/acl.h"
#include "framework/assets.h"
#include "framework/types.h"
#include "json/json.h"

namespace quillmore::framework {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // without the leading "-"
  std::string build;  // without the leading "+"

  // Semantic Versioning 2.0.0; nullopt when `text` is not such a version.
  static std::optional<SemVer> parse(std::string_view text);
  // The canonical text ("1.0.5", "2.0.0-rc.1+abc").
  std::string to_string() const;
};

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

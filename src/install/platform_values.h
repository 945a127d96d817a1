#pragma once
// What the install report says about the machine: the platform word, the machine's model, the
// operating system and the user's first preferred language. A value that cannot be found is
// nothing, and the report leaves its key out.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmore::install {

struct PlatformValues {
  std::string platform;
  std::optional<std::string> device = std::nullopt;
  std::optional<std::string> os = std::nullopt;
  std::optional<std::string> locale = std::nullopt;
};

// Where the Linux values are read; tests point them at their own files and environment.
struct LinuxSources {
  std::filesystem::path dmi_product_name = "/sys/class/dmi/id/product_name";
  // The first one that can be read counts.
  std::vector<std::filesystem::path> os_release = {"/etc/os-release", "/usr/lib/os-release"};
  using Env = std::function<std::optional<std::string>(std::string_view name)>;
  Env env;  // none: the process's
};

// On Linux: "linux"; the model from DMI; os-release's PRETTY_NAME; the first language of
// LANGUAGE, else the locale of LC_ALL, LC_MESSAGES or LANG without its encoding ("de_DE").
PlatformValues linux_platform_values(const LinuxSources& sources = {});

// The macOS forms: "macos"; `sysctl -n hw.model`; "macOS {}" from `sw_vers -productVersion`; the
// first preferred language as given. `run` runs a program as command_output does.
using CommandRunner =
    std::function<std::optional<std::string>(const std::string& program, const std::vector<std::string>& args)>;
PlatformValues macos_platform_values(const CommandRunner& run, std::optional<std::string> preferred_language);

// The values of the platform this program runs on.
PlatformValues current_platform_values();

}  // namespace quillmore::install

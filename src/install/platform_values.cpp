/*
 * Gathers the values of the install report. On Linux the model comes from a DMI file, the system
 * name from the first readable os-release file and the language from the environment. Each goes
 * through usable_value, so an empty, overlong or non-UTF-8 value becomes nothing. The macOS form
 * gets its values from a command runner instead.
 */
#include "install/platform_values.h"

#include <fmt/format.h>

#include <cstdlib>
#include <sstream>

#include "base/file.h"
#include "config/platform.h"
#include "install/command_output.h"

namespace quillmore::install {

namespace {

// A value that cannot be read is left out like one that is not there.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  auto text = base::read_file_if_present(path);
  return text ? std::move(*text) : std::nullopt;
}

// One os-release value: shell-style quoting, with backslash escapes inside double quotes.
std::string unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    const char quote = value.front();
    value = value.substr(1, value.size() - 2);
    if (quote == '\'') return std::string(value);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // A backslash takes the next character literally, so "a\"b" becomes a"b; a lone backslash at
      // the end is kept.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return std::string(value);
}

std::optional<std::string> pretty_name(const std::vector<std::filesystem::path>& files) {
  for (const auto& file : files) {
    auto text = read_file(file);
    if (!text) continue;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
      constexpr std::string_view kKey = "PRETTY_NAME=";
      if (line.starts_with(kKey)) return usable_value(unquote(std::string_view(line).substr(kKey.size())));
    }
    // Only the first readable file is searched; one without PRETTY_NAME ends the search.
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> first_language(const LinuxSources::Env& env) {
  auto get = [&](std::string_view name) -> std::string {
    // When an environment function is given, the process environment is not consulted at all.
    auto value = env ? env(name) : [&]() -> std::optional<std::string> {
      const char* raw = std::getenv(std::string(name).c_str());
      return raw ? std::optional<std::string>(raw) : std::nullopt;
    }();
    return value.value_or("");
  };
  // The C locale names no language: then LANGUAGE is ignored, as gettext does.
  auto locale_language = [](std::string locale) -> std::optional<std::string> {
    // Cuts off the encoding and modifier: "de_DE.UTF-8@euro" gives "de_DE".
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
    return locale;
  };
  std::string locale = get("LC_ALL");
  if (locale.empty()) locale = get("LC_MESSAGES");
  if (locale.empty()) locale = get("LANG");
  auto fallback = locale_language(locale);
  // With no locale, or with C or POSIX, no language is reported even when LANGUAGE is set.
  if (!fallback) return std::nullopt;
  const std::string languages = get("LANGUAGE");
  // Takes the first entry of a colon list: "fr:en" gives "fr". An unset LANGUAGE gives "", which
  // usable_value refuses, so the locale is used.
  const std::string first = languages.substr(0, languages.find(':'));
  if (auto language = usable_value(first)) return language;
  return usable_value(*fallback);
}

}  // namespace

PlatformValues linux_platform_values(const LinuxSources& sources) {
  PlatformValues values;
  values.platform = config::platform_word();
  if (auto model = read_file(sources.dmi_product_name)) values.device = usable_value(*model);
  values.os = pretty_name(sources.os_release);
  values.locale = first_language(sources.env);
  return values;
}

PlatformValues macos_platform_values(const CommandRunner& run, std::optional<std::string> preferred_language) {
  PlatformValues values;
  values.platform = "macos";
  values.device = run("sysctl", {"-n", "hw.model"});
  if (auto version = run("sw_vers", {"-productVersion"})) values.os = fmt::format("macOS {}", *version);
  values.locale = std::move(preferred_language);
  return values;
}

// Always the Linux values, read from the default sources.
PlatformValues current_platform_values() { return linux_platform_values(); }

}  // namespace quillmore::install

#include "config/builtin_config.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace quillmore::config {

const json::Json& builtin_config() {
  static const json::Json config = [] {
    auto parsed = json::parse(embedded::builtin_config_json().view());
    if (!parsed || !parsed->is_object()) {
      std::fprintf(stderr, "%.*s: not a JSON object\n", static_cast<int>(builtin_config_source.size()),
                   builtin_config_source.data());
      std::abort();
    }
    return std::move(*parsed);
  }();
  return config;
}

const json::Json& builtin_plugin_settings() {
  static const json::Json plugins = [] {
    const auto& config = builtin_config();
    auto it = config.find("plugins");
    return it != config.end() && it->is_object() ? *it : json::Json::object();
  }();
  return plugins;
}

base::Result<Flavour> flavour_from_section(const std::optional<json::Json>& section, std::string_view source) {
  if (!section) return base::error(fmt::format("{}: plugins.quillmore is missing", source));
  auto flavour = read_flavour(*section);
  if (!flavour) return base::error(fmt::format("{}: plugins.quillmore is invalid: {}", source, flavour.error()));
  return flavour;
}

}  // namespace quillmore::config

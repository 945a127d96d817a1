#pragma once
// The configuration built into the program: the shell reads no configuration file at run time.
// Its hosts and the updater key are settings of the build (config/quillmore.conf.json.in).

#include <optional>
#include <string_view>

#include "base/blob.h"
#include "base/result.h"
#include "config/flavour.h"
#include "json/json.h"

namespace quillmore::embedded {
// The configured JSON text, compiled in.
const base::Blob& builtin_config_json();
}  // namespace quillmore::embedded

namespace quillmore::config {

// The name the built-in configuration goes by in messages about it.
inline constexpr std::string_view builtin_config_source = "quillmore.conf.json (built in)";

// The parsed built-in configuration. It is a constant of the program: text that does not parse is
// a broken build, and the process ends.
const json::Json& builtin_config();

// Its plugin settings: section name to JSON value.
const json::Json& builtin_plugin_settings();

// Reads the plugin section `quillmore` as it was looked up (nullopt: absent). The error is the whole
// message the process ends with: "<source>: plugins.quillmore is missing", or "<source>:
// plugins.quillmore is invalid: <the reader's error>".
base::Result<Flavour> flavour_from_section(const std::optional<json::Json>& section, std::string_view source);

}  // namespace quillmore::config

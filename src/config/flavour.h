#pragma once
// The shell's own configuration section, `plugins.quillmore`, and its reader.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "url/url.h"

namespace quillmore::config {

struct Flavour {
  // "prod" marks a production build.
  std::string flavour;
  // The dashboard the main window loads; its origin is the application's own.
  url::Url app_url;
  // Further addresses whose origins count as the application's own.
  std::vector<url::Url> extra_origins;
};

// The fields in declaration order; an array-form section is read by this position.
enum class FlavourField { flavour = 0, app_url = 1, extra_origins = 2 };

// Maps a key of the section to its field: exact, case-sensitive; other keys are ignored.
std::optional<FlavourField> flavour_field_visitor(std::string_view key);

// The expectation text of a type error.
std::string_view flavour_expecting();

// Reads the section's value: an object by key (unknown keys skipped), or an array by position
// (two or three elements). The error names the missing field or the expectation.
base::Result<Flavour> read_flavour(const json::Json& section);

}  // namespace quillmore::config

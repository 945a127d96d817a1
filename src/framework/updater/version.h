#pragma once
// Semantic versions (MAJOR.MINOR.PATCH, an optional pre-release after "-", optional build metadata
// after "+") and their precedence, which decides whether a release is newer than the running one.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quillmore::framework {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty: a release
  std::string build;                     // metadata only: it never affects the order
};

// Parses the strict form: no leading "v", no leading zeros in numbers, identifiers of ASCII
// letters, digits and "-". The error quotes the text.
base::Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: numbers first, then a pre-release ranks below its release, pre-release identifiers
// compared one by one (numeric ones as numbers and below alphanumeric ones); build metadata ignored.
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace quillmore::framework

#pragma once
// Semantic versions (MAJOR.MINOR.PATCH, an optional pre-release after "-", optional build metadata
// after "+"): the package's own version and the releases the updater is offered, and their
// precedence, which decides whether a release is newer than the running one.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillmore::framework {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // dot-separated identifiers without the leading "-"; empty: a release
  std::string build;  // without the leading "+"; metadata only: it never affects the order

  // Semantic Versioning 2.0.0 in its strict form: no leading "v", no leading zeros in numbers,
  // identifiers of ASCII letters, digits and "-". The error quotes the text.
  static base::Result<SemVer> parse(std::string_view text);
  // The canonical text ("1.0.5", "2.0.0-rc.1+abc").
  std::string to_string() const;
};

// Precedence: numbers first, then a pre-release ranks below its release, pre-release identifiers
// compared one by one (numeric ones as numbers and below alphanumeric ones); build metadata ignored.
std::strong_ordering compare_versions(const SemVer& a, const SemVer& b);

}  // namespace quillmore::framework

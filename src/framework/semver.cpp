/*
 * Parses and prints semantic versions and ranks them by precedence. parse takes the text apart
 * from the right: build metadata after the first "+", then the pre-release after the first "-" in
 * what is left, then exactly three dot-separated numbers. The helpers in the anonymous namespace
 * check each piece. compare_versions reuses split and is_digits to walk the pre-release
 * identifiers, and assumes their numbers have no leading zeros, which parse enforces.
 */
#include "framework/semver.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <tuple>
#include <vector>

namespace quillmore::framework {

namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

bool parse_number(std::string_view text, std::uint64_t& out) {
  // Only "0" may start with a zero, so "00" and "01" fail. A number above the uint64 range, such
  // as "18446744073709551616", makes from_chars report an error, and that fails too.
  if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Always returns at least one part. Empty text gives one empty part, and adjacent separators give
// empty parts: "1..2" splits into "1", "" and "2". The views point into `text`, so they must not
// outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

base::Result<SemVer> SemVer::parse(std::string_view text) {
  // Example: "2.0.0-rc.1+abc" yields build "abc", then pre "rc.1" from "2.0.0-rc.1", then 2, 0 and
  // 0 from "2.0.0".
  auto fail = [&] { return base::error(fmt::format("\"{}\" is not a semantic version", text)); };
  SemVer version;
  std::string_view rest = text;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = rest.substr(plus + 1);
    for (auto part : split(build, '.')) {
      // A second "+" stays inside the build text and is not an identifier character, so
      // "1.0.0+a+b" fails.
      if (!is_identifier(part)) return fail();
    }
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    auto pre = rest.substr(dash + 1);
    for (auto part : split(pre, '.')) {
      // A purely numeric identifier with a leading zero ("01") fails, while "0" and the
      // alphanumeric "0a" pass.
      if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part.front() == '0')) return fail();
    }
    version.pre = std::string(pre);
    rest = rest.substr(0, dash);
  }
  auto numbers = split(rest, '.');
  if (numbers.size() != 3 || !parse_number(numbers[0], version.major) || !parse_number(numbers[1], version.minor) ||
      !parse_number(numbers[2], version.patch)) {
    return fail();
  }
  return version;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

std::strong_ordering compare_versions(const SemVer& a, const SemVer& b) {
  // Any difference in major, minor or patch decides the order on its own, before the pre-release
  // is looked at.
  if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0) return order;
  // A release outranks any of its pre-releases.
  if (a.pre.empty() || b.pre.empty()) {
    // With no pre-release on either side the versions are equal, whatever their build metadata.
    if (a.pre.empty() == b.pre.empty()) return std::strong_ordering::equal;
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const auto a_parts = split(a.pre, '.');
  const auto b_parts = split(b.pre, '.');
  const std::size_t common = std::min(a_parts.size(), b_parts.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = a_parts[i];
    const auto y = b_parts[i];
    const bool x_numeric = is_digits(x);
    const bool y_numeric = is_digits(y);
    if (x_numeric && y_numeric) {
      // No leading zeros, so the longer number is the larger one.
      if (auto order = x.size() <=> y.size(); order != 0) return order;
      if (auto order = x.compare(y) <=> 0; order != 0) return order;
    } else if (x_numeric != y_numeric) {
      return x_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto order = x.compare(y) <=> 0; order != 0) {
      return order;
    }
  }
  // When every shared identifier is equal, the one with more identifiers ranks higher: "alpha" <
  // "alpha.1".
  return a_parts.size() <=> b_parts.size();
}

}  // namespace quillmore::framework

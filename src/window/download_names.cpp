#include "window/download_names.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <functional>

#include "framework/download_folder.h"
#include "url/utf8.h"

namespace quillmore::window {

namespace fs = std::filesystem;

namespace {

// Characters no file name of the Downloads folder may carry: path separators of either family,
// NUL (the system would end the name there, so the file made would not be the one named), and what
// other systems refuse, so that a file copied elsewhere keeps its name.
bool is_forbidden(char32_t c) {
  switch (c) {
    case U'\0':
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      return false;
  }
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string text_of(const fs::path& component) { return url::utf8::sanitize(component.native()); }

}  // namespace

std::string suggested_file_name(const fs::path& proposed, const url::Url& url) {
  std::string name = text_of(proposed.filename());
  if (!name.empty()) return name;
  if (!url.has_opaque_path() && !url.path_segments().empty() && !url.path_segments().back().empty()) {
    return url.path_segments().back();
  }
  return std::string(kFallbackFileName);
}

std::string clean_file_name(std::string_view name) {
  std::u32string chars = url::utf8::decode(url::utf8::sanitize(name));
  for (char32_t& c : chars) {
    if (is_forbidden(c)) c = U'_';
  }
  std::size_t begin = 0;
  std::size_t end = chars.size();
  // White space first, then the dots that hide a file: white space behind those dots stays.
  while (begin < end && is_white_space(chars[begin])) ++begin;
  while (end > begin && is_white_space(chars[end - 1])) --end;
  while (begin < end && chars[begin] == U'.') ++begin;
  if (begin == end) return std::string(kFallbackFileName);
  return url::utf8::encode(std::u32string_view(chars).substr(begin, end - begin));
}

std::string numbered_file_name(std::string_view name, int n) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return fmt::format("{} ({}){}", name, n, "");
  return fmt::format("{} ({}){}", name.substr(0, dot), n, name.substr(dot));
}

namespace {

// The one numbering rule: the plain name first, then "name (2)" up to "name (999)". `take` answers
// true when it took the candidate, false when that is taken, or an error that ends the search.
base::Result<fs::path> first_free(const fs::path& folder, const std::string& name,
                                  const std::function<base::Result<bool>(const fs::path&)>& take) {
  for (int n = 1; n <= kLastFileNumber; ++n) {
    fs::path candidate = folder / (n == 1 ? name : numbered_file_name(name, n));
    auto taken = take(candidate);
    if (!taken) return base::error(taken.error());
    if (*taken) return candidate;
  }
  return base::error(fmt::format("{} and every numbered name up to {} are taken in {}", name, kLastFileNumber,
                                 folder.string()));
}

}  // namespace

base::Result<fs::path> choose_download_path(const fs::path& folder, const std::string& name) {
  return first_free(folder, name, [](const fs::path& candidate) -> base::Result<bool> {
    // Any answer but success means that nothing is there; a dangling link is something.
    struct stat there {};
    return ::lstat(candidate.c_str(), &there) != 0;
  });
}

base::Result<fs::path> place_download_file(const fs::path& written, const fs::path& folder, const std::string& name) {
  return first_free(folder, name,
                    [&](const fs::path& candidate) { return framework::move_without_replacing(written, candidate); });
}

}  // namespace quillmore::window

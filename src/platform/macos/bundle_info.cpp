/*
 * Reads the JSON bundle information file beside the running executable and checks its three string
 * fields into a BundleInfo. read_bundle_info does a size-capped read, a parse and a check per key,
 * and returns an error that names the file. executable_dir finds the folder. installed_bundle
 * joins the two behind a std::once_flag and caches the outcome, so later calls return the same
 * optional without touching the disk again. A bad file is logged there rather than returned, which
 * leaves the cached value empty.
 */
#include "platform/macos/bundle_info.h"

#include <fmt/format.h>

#include <mutex>
#include <system_error>

#include "base/file.h"
#include "json/json.h"
#include "log/log.h"

namespace quillmore::platform::macos {

namespace {

// The file is a few dozen bytes; anything much larger is not one.
constexpr std::uintmax_t kMaxFileSize = 64 * 1024;

// Only ASCII letters and digits pass, whatever the locale, so any byte of a multi-byte UTF-8
// character is refused.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Dot-separated parts, each non-empty: "a.b-c" passes, while ".a" and "a..b" fail. part_empty
// starts true, so a leading dot is refused at once.
bool is_identifier(std::string_view text) {
  if (text.empty() || text.size() > 255) return false;
  bool part_empty = true;
  for (char c : text) {
    if (c == '.') {
      if (part_empty) return false;
      part_empty = true;
    } else if (is_ascii_alnum(c) || c == '-') {
      part_empty = false;
    } else {
      return false;
    }
  }
  // A trailing dot leaves part_empty true, so "com.x." fails here.
  return !part_empty;
}

// Unlike identifiers, dots may repeat or trail here; only a leading dot is refused, so "a..b" and
// "a." both pass.
bool is_desktop_entry_name(std::string_view text) {
  if (text.empty() || text.size() > 255 || text.front() == '.') return false;
  for (char c : text) {
    if (!is_ascii_alnum(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

}  // namespace

base::Result<BundleInfo> read_bundle_info(const std::filesystem::path& file) {
  const std::string where = file.string();
  // A failed result means the read itself failed; a successful but empty optional means there is
  // no file at the path, which gets its own message below.
  auto text = base::read_file_if_present(file, kMaxFileSize);
  if (!text) return base::error(fmt::format("bundle information: {}", text.error()));
  if (!text->has_value()) return base::error(fmt::format("bundle information {}: no such file", where));

  auto parsed = json::parse(**text);
  if (!parsed || !parsed->is_object()) {
    return base::error(fmt::format("bundle information {}: not a JSON object", where));
  }
  // A missing key and a value that is not a string both come back as nullopt, so each check below
  // treats them as one failure with one message.
  auto text_at = [&](const char* key) -> std::optional<std::string> {
    auto found = parsed->find(key);
    if (found == parsed->end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  auto identifier = text_at("identifier");
  if (!identifier || !is_identifier(*identifier)) {
    return base::error(fmt::format("bundle information {}: \"identifier\" is not an application identifier", where));
  }
  auto app_name = text_at("name");
  // Only the length is checked, 1 to 255 bytes; any characters are allowed.
  if (!app_name || app_name->empty() || app_name->size() > 255) {
    return base::error(fmt::format("bundle information {}: \"name\" is not an application name", where));
  }
  auto desktop_entry = text_at("desktopEntry");
  if (!desktop_entry || !is_desktop_entry_name(*desktop_entry)) {
    return base::error(fmt::format("bundle information {}: \"desktopEntry\" is not a desktop entry name", where));
  }
  return BundleInfo{std::move(*identifier), std::move(*app_name), std::move(*desktop_entry)};
}

// If the link cannot be read, the empty path it yields makes installed_bundle treat the run as
// having no bundle.
std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

std::optional<BundleInfo> installed_bundle() {
  static std::once_flag once;
  static std::optional<BundleInfo> bundle;
  // Concurrent first callers wait for this one run and then all read the same cached bundle.
  std::call_once(once, [] {
    auto folder = executable_dir();
    if (folder.empty()) return;
    auto file = folder / kBundleInfoFileName;
    std::error_code ec;
    // symlink_status looks at the entry itself, so a dangling link counts as present and then
    // fails in read_bundle_info; a status error counts as absent.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return;
    auto info = read_bundle_info(file);
    if (!info) {
      // Only a present but bad file is logged; a missing one quietly means a plain run.
      log::error(kPlatformLogTarget, "{}; running as a plain program, not as the installed application", info.error());
      return;
    }
    bundle = std::move(info).value();
  });
  return bundle;
}

}  // namespace quillmore::platform::macos

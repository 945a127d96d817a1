/*
 * Turns the text of a release manifest into a ReleaseManifest for one platform, and names the
 * platform key this build looks for. parse_release_manifest checks each required part in turn and
 * returns at the first that fails, with an error naming it: the text must be a JSON object,
 * "version" must be a text that SemVer accepts, "notes" and "date" are optional texts, and
 * "platforms" must hold an entry for the platform with non-empty "url" and "signature" texts.
 */
#include "framework/updater/manifest.h"

#include <fmt/format.h>

#include "json/json.h"

namespace quillmore::framework {

// The key is fixed when compiling, from the target's predefined architecture macros. A target that
// none of them matches gets "linux-unknown", and parse_release_manifest then fails unless a
// manifest has an entry of that name.
std::string_view current_update_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "linux-riscv64";
#else
  return "linux-unknown";
#endif
}

base::Result<ReleaseManifest> parse_release_manifest(std::string_view text, std::string_view platform) {
  auto parsed = json::parse(text);
  if (!parsed) return base::error("the release manifest is not JSON");
  if (!parsed->is_object()) return base::error("the release manifest is not a JSON object");

  // A missing key and a JSON null both give an empty optional, but any other value that is not a
  // text is an error rather than being ignored.
  auto optional_text = [](const json::Json& object, const char* key) -> base::Result<std::optional<std::string>> {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return base::error(fmt::format("the release manifest's \"{}\" is not a text", key));
    return std::optional<std::string>(found->get<std::string>());
  };

  ReleaseManifest manifest;
  auto version = parsed->find("version");
  if (version == parsed->end() || !version->is_string()) {
    return base::error("the release manifest has no \"version\" text");
  }
  manifest.version = version->get<std::string>();
  auto parsed_version = SemVer::parse(manifest.version);
  // The text from SemVer::parse is appended after "the release manifest's version", so the message
  // says what is wrong with the written version.
  if (!parsed_version) return base::error(fmt::format("the release manifest's version {}", parsed_version.error()));
  manifest.parsed_version = std::move(*parsed_version);

  auto notes = optional_text(*parsed, "notes");
  if (!notes) return base::error(notes.error());
  manifest.notes = std::move(*notes);
  auto date = optional_text(*parsed, "date");
  if (!date) return base::error(date.error());
  manifest.date = std::move(*date);

  auto platforms = parsed->find("platforms");
  if (platforms == parsed->end() || !platforms->is_object()) {
    return base::error("the release manifest has no \"platforms\" object");
  }
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end()) {
    return base::error(fmt::format("the release manifest has no entry for the platform {}", platform));
  }
  // The object check runs inside each lookup rather than once after find, so an entry that is not
  // an object fails on "url" with its own message. An empty text counts as missing.
  auto field = [&](const char* key) -> base::Result<std::string> {
    if (!entry->is_object()) return base::error(fmt::format("the release manifest's entry for {} is not an object", platform));
    auto found = entry->find(key);
    if (found == entry->end() || !found->is_string() || found->get_ref<const std::string&>().empty()) {
      return base::error(fmt::format("the release manifest's entry for {} has no \"{}\" text", platform, key));
    }
    return found->get<std::string>();
  };
  auto url = field("url");
  if (!url) return base::error(url.error());
  auto signature = field("signature");
  if (!signature) return base::error(signature.error());
  manifest.archive = ReleaseArchive{std::move(*url), std::move(*signature)};
  return manifest;
}

}  // namespace quillmore::framework

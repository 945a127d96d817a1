#pragma once
// The release manifest that the release service publishes (the README's "Publishing a release"
// describes it for the people who publish):
//
//   {
//     "version": "1.0.6",                        semantic version of the release
//     "notes": "What changed",                   optional release notes
//     "date": "2026-12-17T10:00:00Z",            optional publication date (RFC 3339)
//     "platforms": {
//       "linux-x86_64": {
//         "url": "https://.../quillmore-1.0.6-linux-x86_64.tar.gz",
//         "signature": "untrusted comment: ...\n...\ntrusted comment: version:1.0.6\n...\n"
//       }
//     }
//   }
//
// Other keys are ignored, so that later manifests can add some.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "framework/semver.h"

namespace quillmore::framework {

struct ReleaseArchive {
  std::string url;
  std::string signature;  // the text of the archive's minisign signature file
};

struct ReleaseManifest {
  std::string version;  // as written; `parsed_version` is its parsed form
  SemVer parsed_version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  ReleaseArchive archive;  // the entry for the platform asked for
};

// The platform key of this build: "linux-" and the machine's architecture ("linux-x86_64").
std::string_view current_update_platform();

// Parses a manifest and picks the entry of `platform`; the error says what is wrong.
base::Result<ReleaseManifest> parse_release_manifest(std::string_view text, std::string_view platform);

}  // namespace quillmore::framework

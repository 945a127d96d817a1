// The release manifest: any text gives a manifest or an error, never a crash; an accepted one has
// a version that orders and an archive address.

#include "framework/updater/manifest.h"
#include "fuzz_support.h"

using namespace quillmore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto manifest = framework::parse_release_manifest(fuzz::as_text(data, size), "linux-x86_64");
  if (!manifest) {
    fuzz::check_utf8(manifest.error(), "an error is UTF-8");
    return 0;
  }
  fuzz::check(!manifest->version.empty(), "an accepted manifest has a version");
  fuzz::check(!manifest->archive.url.empty(), "an accepted manifest has an archive", manifest->version);
  return 0;
}

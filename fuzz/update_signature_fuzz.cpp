// Minisign keys and signatures: the input is a public key file's text, a NUL, then a signature
// file's text for one fixed archive. Any text gives a key or an error and a verdict or an error,
// never a crash; a signature that verifies names the version the archive is offered as.

#include <fstream>

#include "framework/updater/signature.h"
#include "fuzz_support.h"

using namespace quillmore;

namespace {

constexpr std::string_view kArchive = "quillmore fuzz archive\n";
constexpr std::string_view kVersion = "1.0.6";

const std::filesystem::path& archive() {
  static const auto file = [] {
    auto path = fuzz::scratch_folder() / "archive.tar.gz";
    std::ofstream(path, std::ios::binary) << kArchive;
    return path;
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [key_text, signature_text] = fuzz::split(fuzz::as_text(data, size), '\0');
  auto key = framework::parse_public_key(key_text);
  if (!key) {
    fuzz::check_utf8(key.error(), "a key error is UTF-8");
    // The configuration carries keys in Base64.
    auto encoded = framework::parse_public_key_base64(key_text);
    if (!encoded) fuzz::check_utf8(encoded.error(), "a key error is UTF-8");
    return 0;
  }
  auto verified = framework::verify_update_signature(archive(), signature_text, *key, kVersion);
  if (!verified) {
    fuzz::check_utf8(verified.error(), "a verdict is UTF-8");
    return 0;
  }
  fuzz::check(signature_text.find("version:" + std::string(kVersion)) != std::string_view::npos,
              "a signature that verifies names the offered version", signature_text);
  return 0;
}

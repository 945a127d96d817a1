#pragma once
// Signatures of update archives in the minisign format: Ed25519 over the BLAKE2b-512 hash of the
// file ("ED") or over the file itself (the legacy "Ed"), plus a global signature over the
// signature and its trusted comment. The trusted comment must name the offered version, so that a
// correctly signed archive of an older release cannot be passed off as a newer one.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillmore::framework {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The key as the configuration carries it: Base64 of the two-line public key file.
base::Result<MinisignPublicKey> parse_public_key_base64(std::string_view base64_of_key_file);
// The text of a public key file: an untrusted comment line, then the key in Base64.
base::Result<MinisignPublicKey> parse_public_key(std::string_view key_file_text);

// The key id as minisign prints it (upper-case hex, most significant byte first).
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

// Checks `file` against the signature file's text, the key and the version the archive is offered
// as. The trusted comment names it as a field "version:<version>" among its blank-separated fields.
// A legacy signature is taken only for an archive of at most 256 MiB: it is checked over the whole
// file in memory.
base::Status verify_update_signature(const std::filesystem::path& file, std::string_view signature_text,
                                     const MinisignPublicKey& key, std::string_view offered_version);

}  // namespace quillmore::framework

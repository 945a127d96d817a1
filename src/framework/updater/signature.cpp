/*
 * Verifies an update archive against a minisign signature and public key with libsodium's Ed25519
 * functions. verify_update_signature parses the four-line signature text and requires its key id
 * to match the key's. It then checks the signature, over a streamed BLAKE2b-512 hash of the
 * archive when prehashed ("ED") or over the whole archive read into memory ("Ed"). Next it checks
 * the global signature over the signature bytes plus the trusted comment, and finally that the
 * trusted comment names the offered version as "version:" plus the version. Public keys are parsed
 * from key file text, or from Base64 of that text.
 */
#include "framework/updater/signature.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/file.h"
#include "base/text.h"

namespace quillmore::framework {

namespace {

constexpr std::size_t kSignatureSize = crypto_sign_BYTES;  // 64
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// A legacy signature covers the file itself, and libsodium verifies it only from one buffer: the
// whole archive in memory. Above this, only a prehashed signature (minisign's default) is taken.
constexpr std::uintmax_t kMaxLegacySignedBytes = std::uintmax_t{256} << 20;

bool sodium_ready() {
  // A function-local static, so sodium_init runs only on the first call. A failure is kept, and
  // every later call reports it without trying again.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // Sized for the most that Base64 can decode to: every 4 characters give at most 3 bytes, plus 3
  // spare, so 88 characters allow 69 bytes. The end check rejects a stray character, where
  // decoding stopped early, instead of accepting the prefix before it.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Lines without their "\r\n" or "\n" ending.
std::vector<std::string_view> lines_of(std::string_view text) {
  // An empty text gives no lines, and a trailing "\n" adds no empty line. For example, "a\r\nb\n"
  // gives "a" and then "b".
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Only spaces and tabs: a line break left inside is a malformed signature or key.
std::string_view trim(std::string_view text) { return base::trim(text, " \t"); }

// prehashed tells whether `signature` covers the archive's BLAKE2b-512 hash or its bytes.
// global_signature covers `signature` followed by trusted_comment.
struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, kSignatureSize> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, kSignatureSize> global_signature{};
};

base::Result<Signature> parse_signature(std::string_view text) {
  auto lines = lines_of(text);
  while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
  // Trailing blank lines were dropped above, so a text ending in empty lines still counts as four
  // lines.
  if (lines.size() != 4) {
    return base::error(fmt::format("the update signature is not a minisign signature ({} lines, expected 4)", lines.size()));
  }
  if (!lines[0].starts_with(kUntrustedPrefix)) {
    return base::error("the update signature does not begin with an untrusted comment");
  }
  auto body = decode_base64(trim(lines[1]));
  // The body is 2 algorithm bytes, 8 key id bytes and 64 signature bytes, which makes 74.
  if (!body || body->size() != 2 + 8 + kSignatureSize) {
    return base::error("the update signature's second line is not a minisign signature");
  }
  Signature signature;
  if ((*body)[0] == 'E' && (*body)[1] == 'D') {
    signature.prehashed = true;
  } else if (!((*body)[0] == 'E' && (*body)[1] == 'd')) {
    return base::error("the update signature uses an unknown algorithm");
  }
  std::copy_n(body->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(body->begin() + 10, kSignatureSize, signature.signature.begin());
  if (!lines[2].starts_with(kTrustedPrefix)) {
    return base::error("the update signature has no trusted comment");
  }
  // The comment is kept untrimmed after the prefix, because the global signature covers exactly
  // these bytes.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_base64(trim(lines[3]));
  if (!global || global->size() != kSignatureSize) {
    return base::error("the update signature's global signature is malformed");
  }
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

// Splits the comment at each space or tab, and one whole token must equal "version:" plus the
// version. For 1.0.6, "version:1.0.6" matches, but "version:1.0.60" and "xversion:1.0.6" do not.
bool names_version(std::string_view trusted_comment, std::string_view version) {
  const std::string wanted = fmt::format("version:{}", version);
  std::size_t start = 0;
  while (start <= trusted_comment.size()) {
    auto end = trusted_comment.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = trusted_comment.size();
    if (trusted_comment.substr(start, end - start) == wanted) return true;
    start = end + 1;
  }
  return false;
}

base::Result<base::OpenedFile> open_archive(const std::filesystem::path& file) {
  auto opened = base::open_regular_file(file);
  if (!opened) return base::error(fmt::format("the update archive: {}", opened.error()));
  // Both an opening error and an empty result refuse the archive, each with its own message.
  if (!opened->has_value()) return base::error(fmt::format("cannot read the update archive {}", file.string()));
  return std::move(**opened);
}

base::Result<std::vector<std::uint8_t>> read_legacy_signed_file(const std::filesystem::path& file) {
  auto archive = open_archive(file);
  if (!archive) return base::error(archive.error());
  // Checked before reading, so an oversized archive is refused without allocating. A 300 MiB
  // archive fails here with the 256 MiB limit in the message.
  if (archive->size > kMaxLegacySignedBytes) {
    return base::error(fmt::format(
        "a legacy signature is accepted only for an archive of at most {} MiB; sign it without -l", kMaxLegacySignedBytes >> 20));
  }
  std::vector<std::uint8_t> data;
  data.reserve(static_cast<std::size_t>(archive->size));
  // One byte beyond the size is enough to tell that the archive grew.
  auto read = base::read_pieces(*archive, file, [&](std::string_view piece) {
    // Caps the data at size + 1 bytes. With a size of 10 and 8 bytes held, a 5-byte piece adds
    // only 3, which makes 11, and the callback returns false. A file that grew or shrank then
    // fails the size comparison below.
    const std::size_t wanted = std::min(piece.size(), static_cast<std::size_t>(archive->size) + 1 - data.size());
    data.insert(data.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(wanted));
    return data.size() <= archive->size;
  });
  if (!read) return base::error(fmt::format("the update archive: {}", read.error()));
  if (data.size() != archive->size) {
    return base::error(fmt::format("the update archive {} changed while it was read", file.string()));
  }
  return data;
}

base::Result<std::array<std::uint8_t, crypto_generichash_blake2b_BYTES_MAX>> blake2b_512(const std::filesystem::path& file) {
  auto archive = open_archive(file);
  if (!archive) return base::error(archive.error());
  crypto_generichash_blake2b_state state;
  // An unkeyed hash with a 64-byte output. Pieces are fed in as they are read, so the archive
  // never has to fit in memory.
  crypto_generichash_blake2b_init(&state, nullptr, 0, crypto_generichash_blake2b_BYTES_MAX);
  auto read = base::read_pieces(*archive, file, [&](std::string_view piece) {
    crypto_generichash_blake2b_update(&state, reinterpret_cast<const unsigned char*>(piece.data()),
                                      static_cast<unsigned long long>(piece.size()));
    return true;
  });
  if (!read) return base::error(fmt::format("the update archive: {}", read.error()));
  std::array<std::uint8_t, crypto_generichash_blake2b_BYTES_MAX> hash{};
  crypto_generichash_blake2b_final(&state, hash.data(), hash.size());
  return hash;
}

}  // namespace

base::Result<MinisignPublicKey> parse_public_key(std::string_view key_file_text) {
  auto lines = lines_of(key_file_text);
  while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
  // A bare key line is accepted as well as the two-line file.
  if (lines.size() == 2 && lines[0].starts_with(kUntrustedPrefix)) lines.erase(lines.begin());
  if (lines.size() != 1) return base::error("the updater's public key is not a minisign public key");
  auto body = decode_base64(trim(lines[0]));
  // A key body is the 2 bytes "Ed", then 8 key id bytes, then 32 Ed25519 public key bytes, 42
  // bytes in all.
  if (!body || body->size() != 2 + 8 + 32 || (*body)[0] != 'E' || (*body)[1] != 'd') {
    return base::error("the updater's public key is not a minisign public key");
  }
  MinisignPublicKey key;
  std::copy_n(body->begin() + 2, 8, key.key_id.begin());
  std::copy_n(body->begin() + 10, 32, key.key.begin());
  return key;
}

base::Result<MinisignPublicKey> parse_public_key_base64(std::string_view base64_of_key_file) {
  // Decodes twice: this outer Base64 wraps the whole key file text, and parse_public_key then
  // decodes the Base64 key line inside it.
  if (!sodium_ready()) return base::error("the signature library cannot be initialised");
  auto text = decode_base64(trim(base64_of_key_file));
  if (!text) return base::error("the updater's public key is not Base64");
  return parse_public_key(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  std::string text;
  // Prints the bytes from last to first, with two uppercase hex digits each, so bytes 01 through
  // 08 print as "0807060504030201".
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) text += fmt::format("{:02X}", *it);
  return text;
}

base::Status verify_update_signature(const std::filesystem::path& file, std::string_view signature_text,
                                     const MinisignPublicKey& key, std::string_view offered_version) {
  if (!sodium_ready()) return base::error("the signature library cannot be initialised");
  auto signature = parse_signature(signature_text);
  if (!signature) return base::error(signature.error());
  // Compared before any reading or hashing, so a signature made with another key fails without
  // touching the archive.
  if (signature->key_id != key.key_id) {
    return base::error(fmt::format("the update is signed with another key (key id {}, expected {})",
                                   key_id_text(signature->key_id), key_id_text(key.key_id)));
  }

  int verified = -1;
  if (signature->prehashed) {
    auto hash = blake2b_512(file);
    if (!hash) return base::error(hash.error());
    verified = crypto_sign_verify_detached(signature->signature.data(), hash->data(), hash->size(), key.key.data());
  } else {
    auto data = read_legacy_signed_file(file);
    if (!data) return base::error(data.error());
    verified = crypto_sign_verify_detached(signature->signature.data(), data->data(), data->size(), key.key.data());
  }
  if (verified != 0) return base::error("the update archive's signature does not verify");

  // The global signature binds the trusted comment to this very signature.
  std::vector<std::uint8_t> global_message(signature->signature.begin(), signature->signature.end());
  // The message is the 64 signature bytes followed by the trusted comment's bytes. It is checked
  // only after the archive's own signature has verified.
  global_message.insert(global_message.end(), signature->trusted_comment.begin(), signature->trusted_comment.end());
  if (crypto_sign_verify_detached(signature->global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0) {
    return base::error("the update signature's trusted comment does not verify");
  }
  // Comes last, so that the version is taken only from a comment the key has been shown to sign.
  if (!names_version(signature->trusted_comment, offered_version)) {
    return base::error(fmt::format("the update signature's trusted comment does not name version {}: \"{}\"",
                                   offered_version, signature->trusted_comment));
  }
  return {};
}

}  // namespace quillmore::framework

/*
 * Tests verify_update_signature, which checks an archive file against a minisign signature made
 * with the configured public key and requires the signature's trusted comment to name the expected
 * version. It also tests parse_public_key_base64, which reads the configuration's Base64 form of
 * the public key file. Signatures come from the minisign program through SigningKey and are then
 * altered in place to reach each error path. One test puts a FIFO where the archive should be, to
 * show that verification does not block waiting for a writer.
 */
#include "framework/updater/signature.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "support/unwritten_fifo.h"
#include "updater_test_support.h"

namespace quillmore::framework {
namespace {

using ::testing::HasSubstr;
using namespace updater_testing;

// The signature with its key id (bytes 2 to 9 of the signature line's Base64 body) changed: the
// first byte's bits flipped, so that it differs whatever id the test's random key has.
std::string with_other_key_id(const std::string& signature) {
  // The second line of the signature text holds the Base64 signature body; start is just past the
  // first newline and end is at the next one.
  auto start = signature.find('\n') + 1;
  auto end = signature.find('\n', start);
  std::string line = signature.substr(start, end - start);
  std::vector<unsigned char> body(line.size());
  std::size_t length = 0;
  // Decodes the line into body, and length receives the decoded size used by the resize that
  // follows.
  sodium_base642bin(body.data(), body.size(), line.data(), line.size(), nullptr, &length, nullptr,
                    sodium_base64_VARIANT_ORIGINAL);
  body.resize(length);
  // XOR with 0xff changes every bit, so the byte differs from the original whatever its value; the
  // signature bytes after the id are left as they were.
  body[2] ^= 0xff;
  // The encoded length includes the terminating NUL, so the string is cut back at the first NUL
  // after encoding.
  std::string encoded(sodium_base64_ENCODED_LEN(body.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), body.data(), body.size(), sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.find('\0'));
  return signature.substr(0, start) + encoded + signature.substr(end);
}

// Replaces only the first occurrence of from, and returns the text unchanged when from is absent.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class UpdateSignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = SigningKey::make(dir_.path(), "release");
    other_key_ = SigningKey::make(dir_.path(), "other");
    // The key is parsed from the same Base64 text the updater's configuration holds, so the tests
    // use the configuration's own path to the key.
    auto parsed = parse_public_key_base64(key_.config_pubkey());
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    public_key_ = *parsed;
    write_text(archive_, "the 1.0.6 archive");
  }

  TempDir dir_;
  SigningKey key_;
  SigningKey other_key_;
  MinisignPublicKey public_key_;
  fs::path archive_ = dir_ / "quillmore-1.0.6.tar.gz";
};

TEST_F(UpdateSignatureTest, AcceptsOnlyTheBuildKeysSignatureOfThisArchiveAndVersion) {
  const std::string good = key_.sign(archive_, "version:1.0.6");
  const fs::path other_archive = dir_ / "other.tar.gz";
  write_text(other_archive, "the 1.0.6 archivE");
  // Sparse: it costs no disk space, and the legacy check refuses it before reading it.
  const fs::path huge_archive = dir_ / "huge.tar.gz";
  write_text(huge_archive, "");
  // 256 << 20 is 268,435,456 bytes, which is 256 MiB; one byte more is the smallest size the
  // legacy limit refuses.
  fs::resize_file(huge_archive, (std::uintmax_t{256} << 20) + 1);
  struct Case {
    std::string name;
    fs::path file;
    std::string signature;
    std::string error;  // empty: verifies
  };
  // The version must be a whole field: version:1.0.60 and minisign's default comment are refused,
  // while a version field among other tab-separated fields is accepted. A changed key id reports
  // "another key" rather than a failed verification. An empty text reports 0 of the 4 lines a
  // signature has, and cutting 20 characters off the end damages the global signature line.
  const std::vector<Case> cases = {
      {"good", archive_, good, ""},
      {"among other fields", archive_, key_.sign(archive_, "timestamp:1797505770\tversion:1.0.6\tfile:q.tar.gz"), ""},
      {"legacy", archive_, key_.sign(archive_, "version:1.0.6", true), ""},
      {"one byte changed", other_archive, good, "the update archive's signature does not verify"},
      {"legacy, one byte changed", other_archive, key_.sign(archive_, "version:1.0.6", true),
       "the update archive's signature does not verify"},
      {"legacy, above 256 MiB", huge_archive, key_.sign(archive_, "version:1.0.6", true),
       "a legacy signature is accepted only for an archive of at most 256 MiB"},
      {"another key", archive_, other_key_.sign(archive_, "version:1.0.6"), "the update is signed with another key"},
      {"wrong key id", archive_, with_other_key_id(good), "the update is signed with another key"},
      {"trusted comment edited", archive_, replaced(good, "version:1.0.6", "version:1.0.7"),
       "the update signature's trusted comment does not verify"},
      {"another version", archive_, key_.sign(archive_, "version:1.0.5"),
       "the update signature's trusted comment does not name version 1.0.6: \"version:1.0.5\""},
      {"version as a prefix", archive_, key_.sign(archive_, "version:1.0.60"),
       "does not name version 1.0.6"},
      {"minisign's own comment", archive_, key_.sign(archive_, ""), "does not name version 1.0.6"},
      {"empty", archive_, "", "the update signature is not a minisign signature (0 lines, expected 4)"},
      {"truncated", archive_, good.substr(0, good.size() / 2), "is not a minisign signature"},
      {"global signature cut", archive_, good.substr(0, good.size() - 20),
       "the update signature's global signature is malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case is checked against version 1.0.6.
    auto verified = verify_update_signature(c.file, c.signature, public_key_, "1.0.6");
    if (c.error.empty()) {
      EXPECT_TRUE(verified.ok()) << verified.error();
    } else {
      ASSERT_FALSE(verified.ok());
      EXPECT_THAT(verified.error(), HasSubstr(c.error));
    }
  }
}

TEST_F(UpdateSignatureTest, AFifoInPlaceOfTheArchiveIsRefusedWithoutWaiting) {
  // A prehashed signature and a legacy one are both made while the archive is still a regular
  // file, before the file is replaced by the FIFO.
  const std::string signatures[] = {key_.sign(archive_, "version:1.0.6"), key_.sign(archive_, "version:1.0.6", true)};
  fs::remove(archive_);
  // The FIFO never gets a writer, so a blocking open or read of it would wait; each refusal must
  // name the archive's path.
  quillmore::testing::UnwrittenFifo fifo(archive_);
  ASSERT_TRUE(fifo.made());
  for (const auto& signature : signatures) {
    auto verified = verify_update_signature(archive_, signature, public_key_, "1.0.6");
    ASSERT_FALSE(verified.ok());
    EXPECT_THAT(verified.error(), HasSubstr(archive_.string()));
  }
  EXPECT_FALSE(fifo.reader_was_stuck()) << "checking the archive waited for a writer";
}

TEST_F(UpdateSignatureTest, ReadsTheConfiguredKeyWithItsId) {
  const std::string key_file = read_text(key_.public_key);
  // minisign names the key id in the public key file's comment line, without leading zeros.
  std::string id = key_id_text(public_key_.key_id);
  // The std::min with size - 1 keeps at least one character. For example, an id starting "00a1"
  // has its first non-zero character at index 2, so two zeros are erased.
  id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
  EXPECT_THAT(key_file, HasSubstr("minisign public key " + id + "\n"));

  // Each bad input must fail with a message that begins "the updater's public key is not", whether
  // it is empty, not Base64, or decodes to too little.
  for (const std::string bad : {"", "not base64!", "a2V5", /* "key" */
                                "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldRPT0K" /* comment + too short a key */}) {
    SCOPED_TRACE(bad);
    auto parsed = parse_public_key_base64(bad);
    ASSERT_FALSE(parsed.ok());
    EXPECT_THAT(parsed.error(), HasSubstr("the updater's public key is not"));
  }
}

}  // namespace
}  // namespace quillmore::framework

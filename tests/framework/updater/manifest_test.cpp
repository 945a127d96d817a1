/*
 * Checks parse_release_manifest, which reads a release manifest's text into the version, the
 * optional notes and date, and the url and signature of the archive listed under one platform key.
 * The first test parses a full manifest and a sparse one. The second test feeds malformed
 * manifests and compares each error text word for word, so any change to the parser's messages
 * must be made here as well.
 */
#include "framework/updater/manifest.h"

#include <gtest/gtest.h>

namespace quillmore::framework {
namespace {

// The platform key every case looks up; entries under other keys, such as linux-aarch64 in the
// first test, must be passed over.
constexpr std::string_view kPlatform = "linux-x86_64";

TEST(UpdateManifestTest, ReadsTheReleaseAndThisPlatformsArchive) {
  // The unknown "channel" key must not make parsing fail. The notes keep their leading spaces and
  // the signature keeps its trailing newline, so the parser is expected to trim nothing.
  auto manifest = parse_release_manifest(R"({
    "version": "1.0.6", "notes": "  Faster start\n", "date": "2026-12-17T10:00:00Z", "channel": "later key",
    "platforms": {
      "linux-aarch64": {"url": "https://r.example/arm.tar.gz", "signature": "other"},
      "linux-x86_64": {"url": "https://r.example/q.tar.gz", "signature": "sig text\n"}
    }})",
                                         kPlatform);
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(manifest->version, "1.0.6");
  EXPECT_EQ(manifest->notes, "  Faster start\n");
  EXPECT_EQ(manifest->date, "2026-12-17T10:00:00Z");
  EXPECT_EQ(manifest->archive.url, "https://r.example/q.tar.gz");
  EXPECT_EQ(manifest->archive.signature, "sig text\n");

  // A null "notes" and an absent "date" both come back as std::nullopt rather than as errors,
  // unlike the notes array and the numeric date in the next test.
  auto bare = parse_release_manifest(
      R"({"version": "1.0.6", "notes": null, "platforms": {"linux-x86_64": {"url": "u", "signature": "s"}}})",
      kPlatform);
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_EQ(bare->notes, std::nullopt);
  EXPECT_EQ(bare->date, std::nullopt);
}

TEST(UpdateManifestTest, SaysWhatIsWrongWithAManifest) {
  const std::string entry = R"("platforms": {"linux-x86_64": {"url": "u", "signature": "s"}})";
  // Each case breaks one thing and keeps the rest valid, so only that field's message is expected.
  // A numeric version reports the same missing-text error as an absent one, the "v" prefix fails
  // the semantic-version check, a platforms object without linux-x86_64 names the platform, and an
  // empty signature counts as missing.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<html>Not here</html>", "the release manifest is not JSON"},
      {"[]", "the release manifest is not a JSON object"},
      {"{" + entry + "}", "the release manifest has no \"version\" text"},
      {R"({"version": 106, )" + entry + "}", "the release manifest has no \"version\" text"},
      {R"({"version": "v1.0.6", )" + entry + "}", "the release manifest's version \"v1.0.6\" is not a semantic version"},
      {R"({"version": "1.0.6", "notes": ["a"], )" + entry + "}", "the release manifest's \"notes\" is not a text"},
      {R"({"version": "1.0.6", "date": 20261217, )" + entry + "}", "the release manifest's \"date\" is not a text"},
      {R"({"version": "1.0.6"})", "the release manifest has no \"platforms\" object"},
      {R"({"version": "1.0.6", "platforms": {"linux-aarch64": {"url": "u", "signature": "s"}}})",
       "the release manifest has no entry for the platform linux-x86_64"},
      {R"({"version": "1.0.6", "platforms": {"linux-x86_64": "u"}})",
       "the release manifest's entry for linux-x86_64 is not an object"},
      {R"({"version": "1.0.6", "platforms": {"linux-x86_64": {"signature": "s"}}})",
       "the release manifest's entry for linux-x86_64 has no \"url\" text"},
      {R"({"version": "1.0.6", "platforms": {"linux-x86_64": {"url": "u", "signature": ""}}})",
       "the release manifest's entry for linux-x86_64 has no \"signature\" text"},
  };
  for (const auto& [text, expected] : cases) {
    // Labels any failure with the manifest text, since every case runs through the same
    // assertions.
    SCOPED_TRACE(text);
    auto manifest = parse_release_manifest(text, kPlatform);
    ASSERT_FALSE(manifest.ok());
    EXPECT_EQ(manifest.error(), expected);
  }
}

}  // namespace
}  // namespace quillmore::framework

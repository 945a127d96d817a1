/*
 * Tests the release updater end to end against a local HTTPS release service run by ReleaseServer.
 * make_release_updater reads the manifest at the configured endpoint, and check() offers an Update
 * only for a version newer than running_. Update::download_and_install then fetches the archive,
 * verifies its signature and the version in its trusted comment, and swaps it in place of the
 * installed folder. Each test publishes a manifest, and often a signed archive, into served_. It
 * then inspects the result, the folder's snapshot, the names left beside the folder and the
 * service's request log. The failure tests require the folder to stay byte identical with nothing
 * left beside it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "framework/updater/http.h"
#include "framework/updater/install.h"
#include "framework/updater/updater.h"
#include "log/log.h"
#include "support/capture_stderr.h"
#include "updater_test_support.h"

namespace quillmore::framework {
namespace {

using ::testing::HasSubstr;
using namespace updater_testing;
using json::Json;

// Each request as the release service logs it: path, Accept and User-Agent.
std::string request_line(const std::string& path, const std::string& accept) {
  // The User-Agent carries the running version 1.0.5 and the platform, so a request matches only
  // if the updater sent exactly this header.
  return path + "\t" + accept + "\tQuillmore-Desktop/1.0.5 (linux)\n";
}

// An installed application in a temporary prefix, and a release service offering archives for it.
class ReleaseUpdaterTest : public InstalledAppTest {
 protected:
  // The base SetUp writes the installed folder and snapshots it before anything here is served, so
  // later snapshot comparisons measure only the updater's effect.
  void SetUp() override {
    InstalledAppTest::SetUp();
    fs::create_directories(served_);
    key_ = SigningKey::make(dir_.path(), "release");
    // The server makes its certificates under dir_/certificates; its CA file is passed to the
    // updater further down, so TLS verification succeeds against this run's CA.
    server_.emplace(served_, dir_ / "certificates");
    // Stops the test when the server never printed a port, which is how a failed start shows.
    ASSERT_TRUE(server_->listening());

    // The endpoint's path is where publish_manifest writes latest.json.
    config_.endpoints = {server_->url("/desktop/prod/latest.json")};
    // The updater accepts only signatures made with key_, the key publish_archive signs with.
    config_.pubkey = key_.config_pubkey();
    config_.app_dir = app_;
    config_.program_name = "quillmore";
    config_.ca_file = server_->ca_file();
  }

  // A signed archive of a new program folder, served at /<name>.
  std::string publish_archive(const std::string& name, const std::string& version) {
    // The archive holds an executable program, a bundle-info.json and a nested extension, so a
    // successful install can be told apart from the old contents written by InstalledAppTest.
    make_tar(served_ / name, Json::array({{{"name", "quillmore"}, {"data", "new program " + version}, {"mode", 0755}},
                                          {{"name", "bundle-info.json"}, {"data", "{}"}},
                                          {{"name", "quillmore-webext/ext.so"}, {"data", "new extension"}}}));
    // The trusted comment "version:<version>" has to name the version the manifest offers, or
    // installing fails.
    return key_.sign(served_ / name, "version:" + version);
  }

  void publish_manifest(const std::string& version, const std::string& url, const std::string& signature,
                        Json extra = Json::object()) {
    Json manifest = {{"version", version},
                     {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
    // extra carries optional fields such as notes and date into the published manifest.
    manifest.update(extra);
    fs::create_directories(served_ / "desktop/prod");
    write_text(served_ / "desktop/prod/latest.json", manifest.dump());
  }

  base::Result<std::optional<Update>> check() {
    // A new updater is made on each check, so changes to config_ between checks, such as
    // endpoints, ca_file or exchange, take effect; a failure to make it becomes the check's error.
    auto updater = make_release_updater(config_, running_);
    if (!updater) return base::error(updater.error());
    return (*updater)->check();
  }

  Update offered() {
    auto update = check();
    EXPECT_TRUE(update.ok()) << update.error();
    EXPECT_TRUE(update.ok() && update->has_value());
    // When nothing is offered, the test is marked failed but a default Update is returned, so
    // callers go on without dereferencing an empty optional.
    return update.ok() && update->has_value() ? **update : Update{};
  }

  fs::path served_ = dir_ / "served";
  SigningKey key_;
  std::optional<ReleaseServer> server_;
  UpdaterConfig config_;
  // Manifests are compared against this version: 1.0.6 is newer, while 1.0.5, 1.0.4 and 1.0.5-rc.1
  // are not.
  const SemVer running_ = SemVer::parse("1.0.5").value();
};

TEST_F(ReleaseUpdaterTest, OffersOnlyANewerVersion) {
  // An equal version, an older one and a pre-release of the running version all give an ok result
  // with no update; 1.0.5-rc.1 ranks below 1.0.5 under semantic-version precedence.
  for (const std::string version : {"1.0.5", "1.0.4", "1.0.5-rc.1"}) {
    SCOPED_TRACE(version);
    publish_manifest(version, server_->url("/q.tar.gz"), "sig");
    auto update = check();
    ASSERT_TRUE(update.ok()) << update.error();
    EXPECT_FALSE(update->has_value());
  }
  publish_manifest("1.0.6", server_->url("/q.tar.gz"), "sig",
                   {{"notes", "Faster start"}, {"date", "2026-12-17T10:00:00Z"}});
  Update update = offered();
  EXPECT_EQ(update.version, "1.0.6");
  EXPECT_EQ(update.current_version, "1.0.5");
  // The manifest's notes come through as the Update's body.
  EXPECT_EQ(update.body, "Faster start");
  EXPECT_EQ(update.date, "2026-12-17T10:00:00Z");
  // The manifest request asks for application/json, unlike the archive requests, which ask for
  // application/octet-stream.
  EXPECT_THAT(server_->requests(), HasSubstr(request_line("/desktop/prod/latest.json", "application/json")));
}

TEST_F(ReleaseUpdaterTest, ACheckFailsWithATextFitToShow) {
  auto update = check();  // nothing published
  ASSERT_FALSE(update.ok());
  // A missing manifest is reported with the HTTP status and its reason phrase, not as a parse
  // error.
  EXPECT_EQ(update.error(), "Manifest request failed with status: 404 Not Found");

  fs::create_directories(served_ / "desktop/prod");
  write_text(served_ / "desktop/prod/latest.json", R"({"version": "1.0.6", "platforms": {}})");
  update = check();
  ASSERT_FALSE(update.ok());
  EXPECT_EQ(update.error(), "the release manifest has no entry for the platform linux-x86_64");

  // Without the test CA the server is a stranger: TLS is verified against the system's CAs.
  config_.ca_file.reset();
  update = check();
  ASSERT_FALSE(update.ok());
  // Only this prefix is matched; the rest of the message comes from the TLS failure and is not
  // fixed by the test.
  EXPECT_THAT(update.error(), HasSubstr("the release manifest request failed"));
}

TEST_F(ReleaseUpdaterTest, TheManifestComesOverHttpsOnlyRedirectsIncluded) {
  publish_manifest("1.0.6", server_->url("/q.tar.gz"), "sig");
  const std::string refusal = "the release manifest is fetched over HTTPS only";
  const struct {
    const char* name;
    std::string url;
    std::string error;  // empty: offered
  } cases[] = {
      {"a redirect that stays on HTTPS", server_->url("/redirect/desktop/prod/latest.json"), ""},
      {"a redirect to HTTP", server_->url("/redirect-http/desktop/prod/latest.json"), refusal},
      {"an HTTP address", server_->url("/desktop/prod/latest.json").replace(0, 5, "http"), refusal},
  };
  // Only the endpoint changes between cases and the same manifest is served, so the outcome
  // depends on the transport alone. The first case must succeed, which shows that a redirect is
  // followed when it stays on HTTPS.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config_.endpoints = {c.url};
    auto update = check();
    if (c.error.empty()) {
      ASSERT_TRUE(update.ok()) << update.error();
      EXPECT_TRUE(update->has_value());
    } else {
      ASSERT_FALSE(update.ok());
      EXPECT_THAT(update.error(), HasSubstr(c.error));
    }
  }
}

TEST_F(ReleaseUpdaterTest, IsUnavailableOutsideAnInstalledApplication) {
  // Without bundle-info.json the folder is not taken as an installed application, and the error
  // names the folder that was checked.
  fs::remove(app_ / "bundle-info.json");
  auto updater = make_release_updater(config_, running_);
  ASSERT_FALSE(updater.ok());
  EXPECT_EQ(updater.error(), "this program does not run from an installed application (no bundle-info.json in " +
                                 app_.string() + ")");
  // The test program itself runs from the build tree.
  config_.app_dir.clear();
  config_.program_name.clear();
  EXPECT_THAT(make_release_updater(config_, running_).error(), HasSubstr("does not run from an installed application"));
}

TEST_F(ReleaseUpdaterTest, InstallsAVerifiedArchiveInPlaceOfTheFolder) {
  // The archive URL goes through /redirect, so the download also follows a redirect; both the
  // redirect path and its target appear in the request log below.
  publish_manifest("1.0.6", server_->url("/redirect/q-1.0.6.tar.gz"), publish_archive("q-1.0.6.tar.gz", "1.0.6"));
  std::size_t bytes = 0;
  bool finished = false;
  // The progress callback gets each chunk's size and an optional total length. The chunks must add
  // up to the archive's size on disk, and the finish callback must have run.
  auto installed = offered().download_and_install([&](std::size_t chunk, std::optional<std::uint64_t>) { bytes += chunk; },
                                                  [&] { finished = true; });
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_text(app_ / "quillmore"), "new program 1.0.6");
  EXPECT_EQ(read_text(app_ / "quillmore-webext/ext.so"), "new extension");
  EXPECT_EQ(bytes, fs::file_size(served_ / "q-1.0.6.tar.gz"));
  EXPECT_TRUE(finished);
  EXPECT_THAT(server_->requests(), HasSubstr(request_line("/redirect/q-1.0.6.tar.gz", "application/octet-stream")));
  EXPECT_THAT(server_->requests(), HasSubstr(request_line("/q-1.0.6.tar.gz", "application/octet-stream")));
  // No temporary download or update entry may remain beside the folder after the swap.
  EXPECT_EQ(plugins::testing::names_in(app_.parent_path()), std::vector<std::string>{"quillmore"});
}

TEST_F(ReleaseUpdaterTest, TheNextRunRemovesWhatAnInterruptedOneLeftAndNothingElse) {
  const fs::path beside = app_.parent_path();
  // An interrupted run leaves names of the form .quillmore.download- or .quillmore.update-
  // followed by six characters. ".quillmore.download-Ab12C" has only five and quillmore-notes.txt
  // matches neither form, so both must survive the cleanup.
  write_text(beside / ".quillmore.download-Ab12Cd", "half an archive");
  fs::create_directories(beside / ".quillmore.update-Ef34Gh/app");
  write_text(beside / ".quillmore.update-Ef34Gh/app/quillmore", "half a program");
  write_text(beside / ".quillmore.download-Ab12C", "someone else's");
  write_text(beside / "quillmore-notes.txt", "someone else's");
  publish_manifest("1.0.6", server_->url("/q-1.0.6.tar.gz"), publish_archive("q-1.0.6.tar.gz", "1.0.6"));
  Update update = offered();

  {
    // While another update of the folder runs, its files are left alone and nothing is fetched.
    auto other_run = lock_installed_folder(app_);
    ASSERT_TRUE(other_run.ok()) << other_run.error();
    // The lock held by other_run makes installing fail before any cleanup or download, as the
    // leftover file and the request log show.
    auto installed = update.download_and_install(nullptr, nullptr);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), "another update of " + app_.string() + " is running");
    EXPECT_TRUE(fs::exists(beside / ".quillmore.download-Ab12Cd"));
    EXPECT_THAT(server_->requests(), ::testing::Not(HasSubstr("/q-1.0.6.tar.gz")));
  }

  // The lock is released when the block ends, so the same Update now installs and removes only the
  // leftovers of the matching form.
  auto installed = update.download_and_install(nullptr, nullptr);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_text(app_ / "quillmore"), "new program 1.0.6");
  EXPECT_EQ(plugins::testing::names_in(beside),
            (std::vector<std::string>{".quillmore.download-Ab12C", "quillmore", "quillmore-notes.txt"}));
}

TEST_F(ReleaseUpdaterTest, AnOfferedUpdateIsInstallableOnlyWhereTheFolderCanBeSwapped) {
  publish_manifest("1.0.6", server_->url("/q-1.0.6.tar.gz"), publish_archive("q-1.0.6.tar.gz", "1.0.6"));
  // installable() checks whether the folder can be swapped without downloading anything, and
  // changes neither the folder nor what is beside it.
  auto installable = offered().installable();
  EXPECT_TRUE(installable.ok()) << installable.error();
  expect_untouched();

  // Found out without fetching the archive, and installing fails for the same reason.
  config_.exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
  const std::string refusal = "cannot replace " + app_.string() + ": this file system cannot swap folders in one step";
  Update update = offered();
  installable = update.installable();
  ASSERT_FALSE(installable.ok());
  EXPECT_EQ(installable.error(), refusal);
  expect_untouched();
  EXPECT_THAT(server_->requests(), ::testing::Not(HasSubstr("/q-1.0.6.tar.gz")));
  auto installed = update.download_and_install(nullptr, nullptr);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), refusal);
  expect_untouched();

  // While another update of the folder runs, its folders beside are left alone.
  auto other_run = lock_installed_folder(app_);
  ASSERT_TRUE(other_run.ok()) << other_run.error();
  installable = update.installable();
  ASSERT_FALSE(installable.ok());
  // exchange still returns EINVAL, yet the message is about the held lock, so the lock is checked
  // before the swap ability.
  EXPECT_EQ(installable.error(), "another update of " + app_.string() + " is running");
}

TEST_F(ReleaseUpdaterTest, AnArchiveAboveTheLimitIsRefusedWithOrWithoutALength) {
  std::string data(5000, '\0');
  // 5000 bytes of a repeating pattern (i * 7 cut to a char), so the byte-exact comparison catches
  // any corruption or shift.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  write_text(served_ / "big.bin", data);
  const struct {
    const char* path;
    std::uint64_t limit;
    std::string error;  // empty: fetched whole
  } cases[] = {
      {"/big.bin", 1000, "the update archive is larger than 1000 bytes"},
      {"/chunked/big.bin", 1000, "the update archive is larger than 1000 bytes"},
      {"/chunked/big.bin", 5000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.limit));
    const fs::path into = dir_ / "download";
    UpdateHttpOptions options;
    options.ca_file = server_->ca_file();
    options.max_archive_bytes = c.limit;
    auto downloaded = download_update_archive(server_->url(c.path), into, options, nullptr);
    if (c.error.empty()) {
      ASSERT_TRUE(downloaded.ok()) << downloaded.error();
      EXPECT_EQ(read_text(into), data);
    } else {
      ASSERT_FALSE(downloaded.ok());
      EXPECT_EQ(downloaded.error(), c.error);
      // Even when the archive is refused, the partial file stays within the limit, so the download
      // stops at the limit instead of reading all 5000 bytes first.
      EXPECT_LE(fs::file_size(into), c.limit);
    }
  }
}

TEST_F(ReleaseUpdaterTest, AFailedDownloadOrABadArchiveLeavesTheFolderByteIdentical) {
  const std::string signature = publish_archive("q-1.0.6.tar.gz", "1.0.6");
  std::string tampered = read_text(served_ / "q-1.0.6.tar.gz");
  // Flipping the lowest bit of the middle byte keeps the size and changes the content, so only the
  // signature check can notice.
  tampered[tampered.size() / 2] ^= 0x01;
  write_text(served_ / "tampered.tar.gz", tampered);
  // A genuine archive signed with the trusted comment version:1.0.4, offered below under a 1.0.6
  // manifest.
  const std::string old_signature = publish_archive("q-1.0.4.tar.gz", "1.0.4");

  struct Case {
    std::string path;
    std::string signature;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"/status/404", signature, "Download request failed with status: 404 Not Found"},
      {"/status/500", signature, "Download request failed with status: 500 Internal Server Error"},
      {"/status/599", signature, "Download request failed with status: 599 <unknown status code>"},
      {"/tampered.tar.gz", signature, "the update archive's signature does not verify"},
      // An older release, correctly signed, offered as 1.0.6.
      {"/q-1.0.4.tar.gz", old_signature, "does not name version 1.0.6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    publish_manifest("1.0.6", server_->url(c.path), c.signature);
    auto installed = offered().download_and_install(nullptr, nullptr);
    ASSERT_FALSE(installed.ok());
    EXPECT_THAT(installed.error(), HasSubstr(c.error));
    // After each failure the folder must match its snapshot, with nothing left beside it.
    expect_untouched();
  }
  // The failed 404 request was still sent with the archive's Accept header.
  EXPECT_THAT(server_->requests(), HasSubstr(request_line("/status/404", "application/octet-stream")));
}

TEST_F(ReleaseUpdaterTest, WarnsOfAnArchiveAddressWithoutHttps) {
  const std::string url = server_->url("/q-1.0.6.tar.gz").replace(0, 5, "http");
  publish_manifest("1.0.6", url, publish_archive("q-1.0.6.tar.gz", "1.0.6"));
  Update update = offered();
  // Logging is set to the warn level before stderr is captured, so the warning given before the
  // download is recorded.
  log::init("warn", "never");
  quillmore::testing::StderrCapture capture;
  auto installed = update.download_and_install(nullptr, nullptr);
  // The server speaks TLS only, so the plain request fails after the warning.
  ASSERT_FALSE(installed.ok());
  EXPECT_THAT(installed.error(), HasSubstr("the download failed: "));
  // The warning names the full plain-HTTP URL and appears even though the request itself then
  // fails.
  EXPECT_THAT(capture.text(), HasSubstr("WARN  desktop_framework: the update archive is not fetched over HTTPS: " + url));
  expect_untouched();
}

}  // namespace
}  // namespace quillmore::framework

// The install report: when a start reports, the request's body, and what each answer of the
// accounts service (a local HTTPS server with a test certificate authority) leaves behind.

#include <gtest/gtest.h>

#include <fstream>

#include "config/build_settings.h"
#include "install/accounts_server.h"
#include "install/install_ping.h"
#include "install/send_install_ping.h"
#include "log/log.h"
#include "support/dashboard_fixture.h"
#include "support/framework_test_support.h"

namespace quillmore::install {
namespace {

namespace fs = std::filesystem;
using framework::test::ScratchDir;
using testing::CapturedLog;
using testing::logged;

// The log target that every install record is expected under.
constexpr std::string_view kTarget = "quillmore_desktop_lib::install";

class InstallPing : public ::testing::Test {
 protected:
  // Sets error level overall and debug for this library, so the DEBUG skip and failure records are
  // captured.
  void SetUp() override { log::init("error,quillmore_desktop_lib=debug", "never"); }

  // Resolves folders against a HOME inside the scratch dir, which makes data_dir() the folder the
  // resolver picks for the app's data.
  framework::PathResolver paths() const {
    return framework::PathResolver("com.vantorelle.quillmore.desktop",
                                   framework::test::env_of({{"HOME", (home.path() / "home").string()}}));
  }
  fs::path data_dir() const { return home.path() / "home/.local/share/com.vantorelle.quillmore.desktop"; }

  // The platform-values callback counts its calls in values_asked, so tests can check it runs only
  // when a report is really prepared.
  std::optional<PendingReport> prepare(const std::string& flavour) {
    config::Flavour config;
    config.flavour = flavour;
    return prepare_install_ping(paths(), config, "1.0.5",
                                [this] {
                                  ++values_asked;
                                  return PlatformValues{"linux", "Model", "Debian", "de_DE"};
                                },
                                "https://accounts.example");
  }

  ScratchDir home;
  int values_asked = 0;
};

TEST_F(InstallPing, OnlyTheFlavourProdReports) {
  // The match is exact and case-sensitive. Prod, prod with a trailing space, dev and the empty
  // string each skip with exactly one DEBUG line.
  for (const char* flavour : {"Prod", "prod ", "dev", ""}) {
    SCOPED_TRACE(flavour);
    CapturedLog log;
    EXPECT_FALSE(prepare(flavour).has_value());
    const std::string text = log.text();
    EXPECT_TRUE(logged(text, "DEBUG", kTarget, "install ping skipped (debug build or dev flavour)")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
  EXPECT_EQ(values_asked, 0);

  const auto pending = prepare("prod");
  ASSERT_TRUE(pending.has_value());
  // The address is the given base with /v1/quillmore/installs appended, and the flag sits in the
  // data folder.
  EXPECT_EQ(pending->address, "https://accounts.example/v1/quillmore/installs");
  EXPECT_EQ(pending->flag_path, data_dir() / "install_ping_sent");
  EXPECT_EQ(pending->report.version, "1.0.5");
  // build is nullopt exactly when the compiled-in build id is empty.
  EXPECT_EQ(pending->report.build, build_settings::build_id.empty()
                                       ? std::nullopt
                                       : std::optional<std::string>(build_settings::build_id));
  EXPECT_EQ(pending->report.device, "Model");
  EXPECT_EQ(values_asked, 1);
}

// Any entry at the flag path counts as already sent, even an empty file or a folder. The skip logs
// nothing and never asks for platform values.
TEST_F(InstallPing, AnythingStandingAtTheFlagPathSkipsSilently) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"the flag", [](const fs::path& flag) { std::ofstream(flag) << "1"; }},
      {"an empty file", [](const fs::path& flag) { std::ofstream{flag}; }},
      {"a folder", [](const fs::path& flag) { fs::create_directory(flag); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a freshly made data folder, so the previous case's entry is gone.
    fs::remove_all(data_dir());
    fs::create_directories(data_dir());
    c.make(data_dir() / "install_ping_sent");
    CapturedLog log;
    EXPECT_FALSE(prepare("prod").has_value());
    EXPECT_EQ(log.text(), "");
  }
  EXPECT_EQ(values_asked, 0);
}

TEST_F(InstallPing, NoDataFolderSkipsWithAWarning) {
  // With no HOME the resolver has no data folder, and its error text is quoted inside the warning.
  const framework::PathResolver homeless("com.vantorelle.quillmore.desktop", framework::test::env_of({}));
  const std::string reason = homeless.app_data_dir().error();
  config::Flavour prod;
  prod.flavour = "prod";
  CapturedLog log;
  EXPECT_FALSE(prepare_install_ping(homeless, prod, "1.0.5", [] { return PlatformValues{"linux"}; }, "https://a.example"));
  EXPECT_TRUE(logged(log.text(), "WARN", kTarget, "install ping skipped: no data folder (" + reason + ")")) << log.text();
}

// Keys follow a fixed order. Absent optional fields are left out. channel download and reinstall
// false appear in every body, right after version or build.
TEST(InstallReportBody, KeysInOrderAndAbsentValuesLeftOut) {
  InstallReport full{.platform = "linux",
                     .version = "1.0.5",
                     .build = "26.46.21",
                     .device = "20XW004QGE",
                     .os = "Debian GNU/Linux 12 (bookworm)",
                     .locale = "de_DE"};
  EXPECT_EQ(report_body(full),
            R"j({"platform":"linux","version":"1.0.5","build":"26.46.21","channel":"download","reinstall":false,)j"
            R"j("device":"20XW004QGE","os":"Debian GNU/Linux 12 (bookworm)","locale":"de_DE"})j");
  InstallReport bare{.platform = "macos", .version = "1.0.5"};
  EXPECT_EQ(report_body(bare), R"({"platform":"macos","version":"1.0.5","channel":"download","reinstall":false})");
  InstallReport some{.platform = "linux", .version = "1.0.5", .os = "Debian"};
  EXPECT_EQ(report_body(some), R"({"platform":"linux","version":"1.0.5","channel":"download","reinstall":false,"os":"Debian"})");
}

class SendInstallPing : public InstallPing {
 protected:
  // One server serves the whole suite. It is created before the first test and deleted after the
  // last, and its certificates live in the static folder.
  static void SetUpTestSuite() { server = new testing::AccountsServer(folder.path() / "server"); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  // device and os are unset, so the body that is sent leaves them out.
  InstallReport report{.platform = "linux", .version = "1.0.5", .build = "26.46.21", .locale = "de_DE"};
  // Records the waits that send_install_ping asks for, which sleeps() reads back.
  base::ManualClock clock;
  static inline ScratchDir folder;
  static inline testing::AccountsServer* server = nullptr;
};

// Only 204 counts as announced. 200 and 201 are successful HTTP codes, but here they log a warning
// and leave no flag.
TEST_F(SendInstallPing, OnlyTheAnswer204WritesTheFlag) {
  const struct {
    int status;
    const char* level;
    std::string record;
  } cases[] = {
      {200, "WARN", "install ping answered 200; trying again at the next launch"},
      {201, "WARN", "install ping answered 201; trying again at the next launch"},
      {404, "WARN", "install ping answered 404; trying again at the next launch"},
      {204, "INFO", "install announced"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // A data folder that does not exist yet, with its parents.
    const fs::path flag = home.path() / std::to_string(c.status) / "share" / "app" / "install_ping_sent";
    // Counted beforehand so that only this attempt's request is checked.
    const auto before = server->requests().size();
    CapturedLog log;
    // base_url makes the server answer with c.status, and ca_file makes the client trust the test
    // authority.
    send_install_ping(report_address(server->base_url(c.status)), report, flag, clock, {.ca_file = server->ca_file()});
    EXPECT_TRUE(logged(log.text(), c.level, kTarget, c.record)) << log.text();

    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), before + 1);
    const auto& request = requests.back();
    EXPECT_EQ(request["path"], "/s" + std::to_string(c.status) + "/v1/quillmore/installs");
    EXPECT_EQ(request["headers"]["content-type"], "application/json");
    EXPECT_EQ(request["headers"]["user-agent"], "Quillmore-Desktop/1.0.5 (linux)");
    EXPECT_NE(request["headers"].value("accept-encoding", "").find("gzip"), std::string::npos);
    EXPECT_EQ(request["body"], report_body(report));

    // On 204 the missing parent folders are created and the flag holds 1.
    if (c.status == 204) {
      std::ifstream in(flag, std::ios::binary);
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(content, "1");
    } else {
      // On any other answer not even the data folder is created.
      EXPECT_FALSE(fs::exists(flag.parent_path()));
    }
  }
  // Every attempt waited its 8 s first, on the clock.
  EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>(4, std::chrono::seconds(8)));
}

TEST_F(SendInstallPing, AFlagThatCannotBeWrittenIsAWarning) {
  // A file stands where the data folder should be, so writing the flag fails with ENOTDIR. The
  // report still counts as announced.
  const fs::path blocker = home.path() / "not-a-folder";
  std::ofstream(blocker) << "x";
  CapturedLog log;
  send_install_ping(report_address(server->base_url(204)), report, blocker / "install_ping_sent", clock,
                    {.ca_file = server->ca_file()});
  EXPECT_TRUE(logged(log.text(), "WARN", kTarget, "install announced, but the flag could not be written: Not a directory"))
      << log.text();
}

TEST_F(SendInstallPing, TransportFailuresAreOnlyADebugRecord) {
  // detail defaults to empty, and find of an empty string always matches at 0, so that check only
  // bites for the redirect case.
  const struct {
    const char* name;
    std::string address;
    SendOptions options;
    std::size_t reached = 0;  // requests the server saw
    std::string detail = "";
  } cases[] = {
      {"nothing listening", report_address("https://127.0.0.1:" + std::to_string(testing::closed_port())),
       {.ca_file = server->ca_file()}},
      // The system's authorities do not know the test's: the peer is verified, so nothing is sent.
      {"an untrusted certificate", report_address(server->base_url(204)), {}},
      {"not HTTPS", report_address("http://127.0.0.1:" + std::to_string(testing::closed_port())), {}},
      // The server answers 307 to the same address on plain HTTP, which is not followed.
      {"a redirect to HTTP", report_address(server->base_url(307)), {.ca_file = server->ca_file()}, 1,
       "Protocol \"http\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own flag path under a folder named after the case.
    const fs::path flag = home.path() / c.name / "install_ping_sent";
    const auto before = server->requests().size();
    CapturedLog log;
    send_install_ping(c.address, report, flag, clock, c.options);
    const std::string text = log.text();
    // Picks the log line that carries the failure prefix. Its level, its ending and the detail are
    // then checked on that line alone.
    const std::string line = testing::log_line(text, "install ping failed: ");
    EXPECT_NE(line.find(" DEBUG "), std::string::npos) << text;
    EXPECT_TRUE(line.ends_with("; trying again at the next launch")) << text;
    EXPECT_NE(line.find(c.detail), std::string::npos) << text;
    // Exactly one log line per failure, with no extra warning.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    // Only the redirect case reaches the server, once. The others fail before any request arrives.
    EXPECT_EQ(server->requests().size(), before + c.reached);
    EXPECT_FALSE(fs::exists(flag.parent_path()));
  }
}

}  // namespace
}  // namespace quillmore::install

// Downloads of the main window: the name they get in the Downloads folder, the file reserved for
// each so that nothing that was there is ever written over, and the notification when they end.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/dashboard_fixture.h"
#include "window/download_names.h"

namespace quillmore::testing {
namespace {

using framework::Decision;

class Downloads : public DashboardTest {
 protected:
  fs::path downloads() const { return root_ / "home" / "Downloads"; }

  void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
  }
  static std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The dashboard asks for a download that the web view proposes to save as `name`.
  framework::headless::Driver::DownloadDecision request(const std::string& url, const std::string& name) {
    auto decision = driver().request_download("main", url, downloads() / name);
    EXPECT_TRUE(decision.has_value());
    return decision.value_or(framework::headless::Driver::DownloadDecision{});
  }

  std::vector<framework::NotificationSpec> notifications() const { return driver_->notifications(); }
};

TEST(DownloadNames, CleaningKeepsTheNameInsideItsFolder) {
  struct Case {
    std::string name;
    std::string cleaned;
  };
  const std::vector<Case> cases = {
      {"report.pdf", "report.pdf"},
      {".env", "env"},
      {". env", " env"},  // white space goes before the dots, so what the dots uncover stays
      {" . env", " env"},
      {". ", "download"},
      {"a:b?.txt", "a_b_.txt"},
      {R"(q"*<>|.txt)", "q_____.txt"},
      {"   ", "download"},
      {"...", "download"},
      {"..", "download"},
      {"../x", "_x"},
      {"..\\x", "_x"},
      {"a/b\\c", "a_b_c"},
      {"/etc/passwd", "_etc_passwd"},
      {"\xC2\xA0 report.pdf \xE3\x80\x80", "report.pdf"},  // no-break and ideographic spaces
      {" .hidden. ", "hidden."},
      {". .\treport.pdf", " .\treport.pdf"},
      {"tab\there", "tab\there"},
      {std::string("a\0b.txt", 7), "a_b.txt"},
      {"caf\xFF.txt", "caf\xEF\xBF\xBD.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window::clean_file_name(c.name), c.cleaned);
  }
}

TEST(DownloadNames, NumberingSplitsAtTheLastDot) {
  EXPECT_EQ(window::numbered_file_name("report.pdf", 2), "report (2).pdf");
  EXPECT_EQ(window::numbered_file_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(window::numbered_file_name("README", 12), "README (12)");
  EXPECT_EQ(window::numbered_file_name("name.", 2), "name (2).");
}

TEST_F(Downloads, EachDownloadGetsAFreeCleanNameInTheDownloadsFolder) {
  launch();
  struct Case {
    std::string url;
    fs::path proposed;  // relative to the Downloads folder; "" leaves no name
    std::vector<std::string> present;
    std::string chosen;
  };
  const std::vector<Case> cases = {
      {"https://files.example/r/report.pdf", "report.pdf", {}, "report.pdf"},
      {"https://files.example/r/report.pdf", "report.pdf", {"report.pdf"}, "report (2).pdf"},
      {"https://files.example/r/report.pdf", "report.pdf", {"report.pdf", "report (2).pdf"}, "report (3).pdf"},
      {"https://files.example/a.tgz", "archive.tar.gz", {"archive.tar.gz"}, "archive.tar (2).gz"},
      {"https://files.example/readme", "README", {"README"}, "README (2)"},
      {"https://files.example/name", "name.", {"name."}, "name (2)."},
      {"https://files.example/env", ".env", {}, "env"},
      {"https://files.example/x", "a:b?.txt", {}, "a_b_.txt"},
      {"https://files.example/x", "   ", {}, "download"},
      {"https://files.example/x", "...", {"download"}, "download (2)"},
      {"https://files.example/files/a%20b.pdf", "", {}, "a%20b.pdf"},
      {"https://files.example/files/", "", {}, "download"},
      {"data:text/plain,hello", "", {}, "download"},
      // Names that try to leave the folder stay in it.
      {"https://files.example/x", "..", {}, "download"},
      {"https://files.example/x", "../x", {}, "x"},
      {"https://files.example/x", "..\\x", {}, "_x"},
      {"https://files.example/files/..%2F..%2Fx", "", {}, "%2F..%2Fx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " as \"" + c.proposed.string() + "\"");
    fs::remove_all(downloads());
    for (const auto& name : c.present) write_file(downloads() / name, "mine");
    const auto decision = request(c.url, c.proposed.empty() ? std::string() : c.proposed.string());
    EXPECT_EQ(decision.decision, Decision::allow);
    EXPECT_EQ(decision.destination, downloads() / c.chosen);
    EXPECT_TRUE(decision.reserved);
    // Reserved: there and empty, while every file that was there keeps what it had.
    EXPECT_TRUE(fs::is_regular_file(decision.destination));
    EXPECT_EQ(fs::file_size(decision.destination), 0u);
    for (const auto& name : c.present) EXPECT_EQ(read_file(downloads() / name), "mine") << name;
    EXPECT_EQ(state()->downloads.get().at(url::Url::parse(c.url)->href()), downloads() / c.chosen);
  }
}

TEST_F(Downloads, TheChoiceIsLoggedWithTheWholeUrlAndPath) {
  launch();
  write_file(downloads() / "report.pdf", "mine");
  CapturedLog log;
  request("https://files.example/r/report.pdf?v=2#top", "report.pdf");
  const std::string chosen = (downloads() / "report (2).pdf").string();
  EXPECT_TRUE(logged(log.text(), "INFO", "quillmore_desktop_lib::window",
                     "download https://files.example/r/report.pdf?v=2#top → " + chosen))
      << log.text();
}

TEST_F(Downloads, TwoDownloadsOfOneNameAtOnceBothLandAndTheFileThereStays) {
  launch();
  write_file(downloads() / "report.pdf", "mine");
  const auto first = request("https://files.example/a/report.pdf", "report.pdf");
  const auto second = request("https://files.example/b/report.pdf", "report.pdf");
  ASSERT_NE(first.destination, second.destination);

  // Someone else's file turns up under a name that no download reserved: no download may write it.
  write_file(downloads() / "report (4).pdf", "theirs");
  EXPECT_FALSE(framework::headless::Driver::save_download(
      {Decision::allow, downloads() / "report (4).pdf", false}, "overwritten"));

  EXPECT_TRUE(framework::headless::Driver::save_download(second, "second"));
  EXPECT_TRUE(framework::headless::Driver::save_download(first, "first"));
  driver().finish_download("main", "https://files.example/a/report.pdf", first.destination, true);
  driver().finish_download("main", "https://files.example/b/report.pdf", second.destination, true);

  EXPECT_EQ(read_file(downloads() / "report.pdf"), "mine");
  EXPECT_EQ(read_file(downloads() / "report (2).pdf"), "first");
  EXPECT_EQ(read_file(downloads() / "report (3).pdf"), "second");
  EXPECT_EQ(read_file(downloads() / "report (4).pdf"), "theirs");
}

TEST_F(Downloads, WithEveryNumberTakenTheDownloadIsRefusedAndNothingIsOverwritten) {
  launch();
  write_file(downloads() / "report.pdf", "mine");
  for (int n = 2; n <= 999; ++n) write_file(downloads() / ("report (" + std::to_string(n) + ").pdf"), "kept");
  const auto decision = request("https://files.example/report.pdf", "report.pdf");
  EXPECT_EQ(decision.decision, Decision::block);
  EXPECT_FALSE(framework::headless::Driver::save_download(decision, "overwritten"));
  EXPECT_EQ(read_file(downloads() / "report.pdf"), "mine");
  EXPECT_EQ(read_file(downloads() / "report (999).pdf"), "kept");
  EXPECT_FALSE(fs::exists(downloads() / "report (1000).pdf"));
  ASSERT_EQ(notifications().size(), 1u);
  EXPECT_EQ(notifications()[0].title, "Download failed");
  EXPECT_EQ(notifications()[0].body, "report.pdf could not be saved.");
}

TEST_F(Downloads, WithoutAHomeTheDownloadGoesToTheTemporaryFolder) {
  env_.erase("HOME");
  launch();
  const auto decision = request("https://files.example/report.pdf", "report.pdf");
  EXPECT_EQ(decision.decision, Decision::allow);
  EXPECT_EQ(decision.destination, root_ / "report.pdf");
}

TEST_F(Downloads, TheEndOfADownloadIsToldWithTheFileName) {
  launch();
  const std::string url = "https://files.example/r/report.pdf";
  struct Case {
    std::string label;
    std::string finished_url;
    bool with_path;
    bool success;
    std::string title;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"saved, path given", url, true, true, "Saved to Downloads", "report.pdf"},
      {"saved, path from the request", url, false, true, "Saved to Downloads", "report.pdf"},
      {"failed, path from the request", url, false, false, "Download failed", "report.pdf could not be saved."},
      {"never requested", "https://files.example/other.pdf", false, false, "Download failed",
       "file could not be saved."},
      {"URL text differs", url + "?", false, true, "Saved to Downloads", "file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(downloads());
    const auto decision = request(url, "report.pdf");
    const auto before = notifications().size();
    std::optional<fs::path> path;
    if (c.with_path) path = decision.destination;
    driver().finish_download("main", c.finished_url, path, c.success);
    ASSERT_EQ(notifications().size(), before + 1);
    EXPECT_EQ(notifications().back().title, c.title);
    EXPECT_EQ(notifications().back().body, c.body);
    EXPECT_EQ(notifications().back().sound, std::nullopt);
    // Only an end without a path of its own, for the URL as it was requested, takes the entry out.
    EXPECT_EQ(state()->downloads.get().contains(url), c.with_path || c.finished_url != url);
  }
}

TEST_F(Downloads, AFailedDownloadGivesBackOnlyItsOwnEmptyReservation) {
  launch();
  const auto untouched = request("https://files.example/a.pdf", "a.pdf");
  driver().finish_download("main", "https://files.example/a.pdf", untouched.destination, false);
  EXPECT_FALSE(fs::exists(untouched.destination));

  // The user saved something there in the meantime: it stays.
  const auto written = request("https://files.example/b.pdf", "b.pdf");
  write_file(written.destination, "the user's");
  driver().finish_download("main", "https://files.example/b.pdf", std::nullopt, false);
  EXPECT_EQ(read_file(written.destination), "the user's");

  // Replaced by another, empty file: not the one that was made, so it stays too.
  const auto replaced = request("https://files.example/c.pdf", "c.pdf");
  write_file(downloads() / "c.tmp", "");
  fs::rename(downloads() / "c.tmp", replaced.destination);
  driver().finish_download("main", "https://files.example/c.pdf", replaced.destination, false);
  EXPECT_TRUE(fs::exists(replaced.destination));

  // A download that succeeded keeps its file, even an empty one.
  const auto empty = request("https://files.example/d.pdf", "d.pdf");
  driver().finish_download("main", "https://files.example/d.pdf", empty.destination, true);
  EXPECT_TRUE(fs::exists(empty.destination));
}

}  // namespace
}  // namespace quillmore::testing

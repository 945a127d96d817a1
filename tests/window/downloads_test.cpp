// Downloads of the main window: the name they get in the Downloads folder, the move of the finished
// file that never writes over anything that is there, and the notification when they end.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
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

  // The web view writes the body and the download ends; where the file went.
  std::optional<fs::path> complete(const std::string& url, const framework::headless::Driver::DownloadDecision& decision,
                                   std::string_view body) {
    return driver().complete_download("main", url, decision, body);
  }

  // What the Downloads folder holds, hidden entries included.
  std::vector<std::string> names_in_downloads() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(downloads())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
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
    // Nothing is made there before the download has finished.
    EXPECT_FALSE(fs::exists(fs::symlink_status(decision.destination)));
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
  EXPECT_EQ(first.destination, downloads() / "report (2).pdf");
  EXPECT_EQ(second.destination, downloads() / "report (2).pdf");

  EXPECT_EQ(complete("https://files.example/b/report.pdf", second, "second"), downloads() / "report (2).pdf");
  EXPECT_EQ(complete("https://files.example/a/report.pdf", first, "first"), downloads() / "report (3).pdf");

  EXPECT_EQ(read_file(downloads() / "report.pdf"), "mine");
  EXPECT_EQ(read_file(downloads() / "report (2).pdf"), "second");
  EXPECT_EQ(read_file(downloads() / "report (3).pdf"), "first");
  EXPECT_EQ(names_in_downloads(), (std::vector<std::string>{"report (2).pdf", "report (3).pdf", "report.pdf"}));
  ASSERT_EQ(notifications().size(), 2u);
  EXPECT_EQ(notifications()[0].body, "report (2).pdf");
  EXPECT_EQ(notifications()[1].body, "report (3).pdf");
  EXPECT_EQ(state()->downloads.get().at("https://files.example/a/report.pdf"), downloads() / "report (3).pdf");
}

TEST_F(Downloads, WhatTurnsUpUnderTheChosenNameMeanwhileStaysAndTheFileTakesTheNextFreeOne) {
  launch();
  const std::string url = "https://files.example/r/report.pdf";
  const auto decision = request(url, "report.pdf");
  ASSERT_EQ(decision.destination, downloads() / "report.pdf");

  // While it runs, the user moves a file of theirs to that name, and a link to another file of
  // theirs appears under the next one.
  write_file(root_ / "home" / "elsewhere.txt", "the user's other file");
  write_file(downloads() / "report.pdf", "the user's");
  fs::create_symlink(root_ / "home" / "elsewhere.txt", downloads() / "report (2).pdf");
  CapturedLog log;
  EXPECT_EQ(complete(url, decision, "downloaded"), downloads() / "report (3).pdf");

  EXPECT_EQ(read_file(downloads() / "report.pdf"), "the user's");
  EXPECT_TRUE(fs::is_symlink(downloads() / "report (2).pdf"));
  EXPECT_EQ(read_file(root_ / "home" / "elsewhere.txt"), "the user's other file");
  EXPECT_EQ(read_file(downloads() / "report (3).pdf"), "downloaded");
  // The private folder it was written in is gone.
  EXPECT_EQ(names_in_downloads(), (std::vector<std::string>{"report (2).pdf", "report (3).pdf", "report.pdf"}));
  EXPECT_TRUE(logged(log.text(), "INFO", "quillmore_desktop_lib::window",
                     "download " + url + " → " + (downloads() / "report (3).pdf").string()))
      << log.text();
  EXPECT_EQ(state()->downloads.get().at(url), downloads() / "report (3).pdf");
  ASSERT_EQ(notifications().size(), 1u);
  EXPECT_EQ(notifications()[0].title, "Saved to Downloads");
  EXPECT_EQ(notifications()[0].body, "report (3).pdf");
}

TEST_F(Downloads, WithEveryNumberTakenTheDownloadIsRefusedAndNothingIsOverwritten) {
  launch();
  write_file(downloads() / "report.pdf", "mine");
  for (int n = 2; n <= 999; ++n) write_file(downloads() / ("report (" + std::to_string(n) + ").pdf"), "kept");
  const auto decision = request("https://files.example/report.pdf", "report.pdf");
  EXPECT_EQ(decision.decision, Decision::block);
  EXPECT_EQ(complete("https://files.example/report.pdf", decision, "overwritten"), std::nullopt);
  EXPECT_EQ(read_file(downloads() / "report.pdf"), "mine");
  EXPECT_EQ(read_file(downloads() / "report (999).pdf"), "kept");
  EXPECT_FALSE(fs::exists(downloads() / "report (1000).pdf"));
  ASSERT_EQ(notifications().size(), 1u);
  EXPECT_EQ(notifications()[0].title, "Download failed");
  EXPECT_EQ(notifications()[0].body, "report.pdf could not be saved.");
}

TEST_F(Downloads, WithEveryNumberTakenByTheEndTheDownloadFailsAndLeavesNothingBehind) {
  launch();
  const auto decision = request("https://files.example/report.pdf", "report.pdf");
  ASSERT_EQ(decision.decision, Decision::allow);
  write_file(downloads() / "report.pdf", "mine");
  for (int n = 2; n <= 999; ++n) write_file(downloads() / ("report (" + std::to_string(n) + ").pdf"), "kept");
  EXPECT_EQ(complete("https://files.example/report.pdf", decision, "downloaded"), std::nullopt);
  EXPECT_EQ(read_file(downloads() / "report.pdf"), "mine");
  EXPECT_EQ(read_file(downloads() / "report (999).pdf"), "kept");
  EXPECT_EQ(names_in_downloads().size(), 999u);  // no private folder left, no report (1000).pdf
  ASSERT_EQ(notifications().size(), 1u);
  EXPECT_EQ(notifications()[0].title, "Download failed");
  EXPECT_EQ(notifications()[0].body, "report.pdf could not be saved.");
}

TEST_F(Downloads, TheStartRemovesWhatDownloadsOfAKilledRunLeftAndNothingElse) {
  for (const std::string name : {".download-Ab3xY9", ".download-Ab3xY"}) {
    write_file(downloads() / name / "report.pdf", "half a download");
    fs::permissions(downloads() / name, fs::perms::owner_all);
  }
  write_file(downloads() / "report.pdf", "the user's");
  launch();
  EXPECT_EQ(names_in_downloads(), (std::vector<std::string>{".download-Ab3xY", "report.pdf"}));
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

}  // namespace
}  // namespace quillmore::testing

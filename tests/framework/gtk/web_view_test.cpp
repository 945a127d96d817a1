// The gtk backend's web views on the real desktop: the page-command bridge through the web-process
// extension, scripts, navigation and new-window decisions, and downloads.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/gtk/backend_fixture.h"

namespace quillmore::framework::gtk {
namespace {

// --- the page-command bridge -----------------------------------------------------------------------

TEST_F(GtkBackendTest, APageCommandIsAnsweredThroughTheRealWebView) {
  WindowSpec spec;
  // Runs before the page's own scripts: the bridge is there already.
  spec.init_scripts.push_back(InitScript{
      "var q = window.__QUILLMORE__;"
      "q.invoke('echo', { n: 1 }).then(function (v) { q.invoke('answered', v); });"
      "q.invoke('refuse', null).catch(function (e) { q.invoke('rejected', String(e)); });",
      true});
  WindowId id = open(spec);
  ASSERT_TRUE(spin_until([&] { return recorder->invoked("echo") && recorder->invoked("refuse"); }));
  const IncomingInvoke& echo = *recorder->invoked("echo");
  EXPECT_EQ(echo.args, json::Json({{"n", 1}}));
  EXPECT_EQ(echo.frame_url.href(), kStartUrl);
  EXPECT_TRUE(echo.main_frame);

  // Answers may come from any thread.
  auto deliver_echo = echo.deliver;
  auto deliver_refuse = recorder->invoked("refuse")->deliver;
  std::thread([=] {
    deliver_echo(InvokeAnswer{true, json::Json({{"n", 2}, {"text", "é\"\\"}}), ""});
    deliver_refuse(InvokeAnswer{false, nullptr, "Command refuse not allowed by ACL"});
  }).join();
  ASSERT_TRUE(spin_until([&] { return recorder->invoked("answered") && recorder->invoked("rejected"); }));
  EXPECT_EQ(recorder->invoked("answered")->args, json::Json({{"n", 2}, {"text", "é\"\\"}}));
  EXPECT_EQ(recorder->invoked("rejected")->args, "Command refuse not allowed by ACL");
  (void)id;
}

TEST_F(GtkBackendTest, ArgumentsNestedTooDeeplyAreRefusedToThePageBeforeTheyAreRead) {
  WindowSpec spec;
  spec.init_scripts.push_back(InitScript{
      "var q = window.__QUILLMORE__, deep = [];"
      "for (var i = 1; i < 5000; i++) deep = [deep];"
      "q.invoke('deep', { data: deep }).then(function () { q.invoke('answered', 'resolved'); },"
      "  function (e) { q.invoke('answered', String(e)); });",
      true});
  open(spec);
  ASSERT_TRUE(spin_until([&] { return recorder->invoked("answered"); }));
  EXPECT_EQ(recorder->invoked("answered")->args, "invalid args for command `deep`: nested deeper than 128 levels");
  EXPECT_FALSE(recorder->invoked("deep"));
}

TEST_F(GtkBackendTest, ScriptsRunInThePageWithoutWaiting) {
  WindowId id = open();
  EXPECT_TRUE(backend->eval(id, "window.__QUILLMORE__.invoke('evaluated', document.title)"));
  ASSERT_TRUE(spin_until([&] { return recorder->invoked("evaluated"); }));
  EXPECT_EQ(recorder->invoked("evaluated")->args, "start");
}

// --- navigation, new windows, downloads ----------------------------------------------------------

TEST_F(GtkBackendTest, ARefusedNavigationLoadsNothing) {
  recorder->allow_navigation = [](const url::Url& url) {
    return url.pathname() != "/refused" ? Decision::allow : Decision::block;
  };
  recorder->assets["/later.html"] = {"<!doctype html><title>later</title>", "text/html"};
  const std::string later = "quillmore-app://localhost/later.html";
  WindowId id = open();
  EXPECT_TRUE(backend->eval(id, "location.href = 'http://127.0.0.1:47/refused'"));
  ASSERT_TRUE(spin_until([&] {
    return std::count(recorder->navigations.begin(), recorder->navigations.end(), "http://127.0.0.1:47/refused") > 0;
  }));
  EXPECT_EQ(backend->window_url(id).value().href(), kStartUrl);
  // Loads of one view come in order: once a later allowed navigation has loaded, a load of the
  // refused address would have been reported before it.
  EXPECT_TRUE(backend->eval(id, "location.href = '" + later + "'"));
  ASSERT_TRUE(spin_until([&] { return recorder->finished(later); }));
  for (const auto& [url, event] : recorder->loads) EXPECT_TRUE(url == kStartUrl || url == later) << url;
}

TEST_F(GtkBackendTest, EveryNewWindowGoesToTheHandlerAndNoneOpens) {
  recorder->assets["/index.html"] = {
      "<!doctype html><a id='l' href='http://127.0.0.1:47/linked' target='_blank'>link</a>", "text/html"};
  WindowId id = open();
  std::size_t windows_before = toplevels_of_type(GTK_TYPE_WINDOW).size();
  EXPECT_TRUE(backend->eval(id, "window.open('http://127.0.0.1:47/opened'); document.getElementById('l').click();"));
  ASSERT_TRUE(spin_until([&] { return recorder->new_windows.size() == 2; }));
  EXPECT_EQ(recorder->new_windows,
            (std::vector<std::string>{"http://127.0.0.1:47/opened", "http://127.0.0.1:47/linked"}));
  // A later request reaching the handler is the moment by which the earlier ones' windows would exist.
  EXPECT_TRUE(backend->eval(id, "window.open('http://127.0.0.1:47/later');"));
  ASSERT_TRUE(spin_until([&] { return recorder->new_windows.size() == 3; }));
  EXPECT_EQ(toplevels_of_type(GTK_TYPE_WINDOW).size(), windows_before);
}

TEST_F(GtkBackendTest, ADownloadGoesWhereTheHandlerSaysAndItsEndIsReported) {
  auto folder = std::filesystem::path(temp_root) / "chosen";
  std::filesystem::create_directories(folder);
  std::vector<std::filesystem::path> proposed;
  recorder->decide_download = [&](DownloadRequested& requested) {
    proposed.push_back(requested.destination);
    if (requested.destination.filename() == "refused.txt") return Decision::block;
    requested.destination = folder / (requested.destination.filename() == "report.txt" ? "report (2).txt" : "later.txt");
    return Decision::allow;
  };
  WindowId id = open();
  auto save = [&](const char* name) {
    EXPECT_TRUE(backend->eval(id, std::string("var a = document.createElement('a');"
                                              " a.href = 'data:text/plain,hello%20world'; a.download = '") +
                                      name + "'; a.click();"));
  };
  save("refused.txt");
  ASSERT_TRUE(spin_until([&] { return proposed.size() == 1; }));
  save("report.txt");
  ASSERT_TRUE(spin_until([&] { return !recorder->finished_downloads.empty(); }));
  // A later download's end is the moment by which a word about the refused one would have come.
  save("later.txt");
  ASSERT_TRUE(spin_until([&] { return recorder->finished_downloads.size() == 2; }));
  ASSERT_EQ(proposed.size(), 3u);
  EXPECT_EQ(proposed[0].filename(), "refused.txt");
  EXPECT_EQ(recorder->finished_downloads[1].path, folder / "later.txt");  // a refused download ends without a word
  const DownloadFinished& done = recorder->finished_downloads[0];
  EXPECT_TRUE(done.success);
  EXPECT_EQ(done.url, "data:text/plain,hello%20world");
  EXPECT_EQ(done.path, folder / "report (2).txt");
  std::ifstream saved(folder / "report (2).txt");
  std::stringstream content;
  content << saved.rdbuf();
  EXPECT_EQ(content.str(), "hello world");
}

TEST_F(GtkBackendTest, ADownloadIsWrittenAsideAndPlacedWithoutReplacingAnything) {
  auto folder = std::filesystem::path(temp_root) / "placed";
  std::filesystem::create_directories(folder);
  auto write = [](const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; };
  auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  write(folder / "plain.txt", "plain");  // there before, and no other name is tried
  write(folder / "taken.txt", "taken");  // there before; the handler's way finds the next name
  std::vector<std::filesystem::path> written;
  recorder->decide_download = [&](DownloadRequested& requested) {
    requested.destination = folder / requested.destination.filename();
    if (requested.destination.filename() == "taken.txt") {
      requested.place = [&](const std::filesystem::path& file) -> base::Result<std::filesystem::path> {
        written.push_back(file);
        for (const char* name : {"taken.txt", "taken (2).txt"}) {
          auto moved = move_without_replacing(file, folder / name);
          if (!moved) return base::error(moved.error());
          if (*moved) return folder / name;
        }
        return base::error("all taken");
      };
    }
    return Decision::allow;
  };
  WindowId id = open();
  for (const char* name : {"free.txt", "plain.txt", "taken.txt"}) {
    const auto before = recorder->finished_downloads.size();
    EXPECT_TRUE(backend->eval(id, std::string("var a = document.createElement('a');"
                                              " a.href = 'data:text/plain,hello%20world'; a.download = '") +
                                      name + "'; a.click();"));
    ASSERT_TRUE(spin_until([&] { return recorder->finished_downloads.size() == before + 1; })) << name;
  }
  const auto& ends = recorder->finished_downloads;
  EXPECT_TRUE(ends[0].success);
  EXPECT_EQ(ends[0].path, folder / "free.txt");
  EXPECT_EQ(read(folder / "free.txt"), "hello world");
  EXPECT_FALSE(ends[1].success);
  EXPECT_EQ(ends[1].path, folder / "plain.txt");  // the name it was meant for
  EXPECT_EQ(read(folder / "plain.txt"), "plain");
  EXPECT_TRUE(ends[2].success);
  EXPECT_EQ(ends[2].path, folder / "taken (2).txt");
  EXPECT_EQ(read(folder / "taken (2).txt"), "hello world");
  EXPECT_EQ(read(folder / "taken.txt"), "taken");
  // Written in a private folder beside the destination, which is gone with the download.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].parent_path().parent_path(), folder);
  EXPECT_EQ(written[0].parent_path().filename().string().front(), '.');
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"free.txt", "plain.txt", "taken (2).txt", "taken.txt"}));
}

}  // namespace
}  // namespace quillmore::framework::gtk

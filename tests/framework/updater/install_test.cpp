/*
 * Tests the updater's file steps. unpack_update_archive extracts a tar.gz into a new folder and
 * refuses anything that could reach outside it. install_update_archive unpacks, checks the
 * required files and swaps the new folder in through an exchange function that the tests can
 * replace. probe_folder_exchange tries such a swap on empty folders of its own.
 * remove_update_leftovers deletes what interrupted runs left beside the folder, and
 * lock_installed_folder allows one update of a folder at a time.
 */
#include "framework/updater/install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "updater_test_support.h"

namespace quillmore::framework {
namespace {

using ::testing::HasSubstr;
using namespace updater_testing;
using json::Json;

// Describes one archive entry for make_tar, with mode 0644 unless one is given.
Json file(const std::string& name, const std::string& data, int mode = 0644) {
  return {{"name", name}, {"type", "file"}, {"data", data}, {"mode", mode}};
}
// Describes a link entry, a symbolic link unless "hardlink" is passed as the type.
Json link(const std::string& name, const std::string& target, const std::string& type = "symlink") {
  return {{"name", name}, {"type", type}, {"target", target}};
}

unsigned mode_of(const fs::path& path) { return plugins::testing::mode_of(path); }

TEST(UpdateUnpackTest, UnpacksFilesFoldersAndInsideLinksWithSafeModes) {
  TempDir dir;
  // The program's 04755 must become 0755, and the 0666 library must become 0644. "again" leads to
  // "via", which leads through "up" (itself ".." from quillmore-webext) back to the program, so
  // the chain ends inside the folder.
  make_tar(dir / "a.tar.gz", Json::array({Json{{"name", "./"}, {"type", "dir"}}, file("./quillmore", "#!/bin/sh\n", 04755),
                                          file("quillmore-webext/ext.so", "so", 0666),
                                          link("quillmore-webext/program", "../quillmore"),
                                          // Through a link and to a link, ending inside.
                                          link("quillmore-webext/up", ".."), link("via", "quillmore-webext/up/quillmore"),
                                          link("again", "via")}));
  auto unpacked = unpack_update_archive(dir / "a.tar.gz", dir / "app");
  ASSERT_TRUE(unpacked.ok()) << unpacked.error();
  EXPECT_EQ(read_text(dir / "app/quillmore"), "#!/bin/sh\n");
  // No set-id bits and nothing writable by others, whatever the archive says.
  EXPECT_EQ(mode_of(dir / "app/quillmore"), 0755u);
  EXPECT_EQ(mode_of(dir / "app/quillmore-webext/ext.so"), 0644u);
  EXPECT_EQ(fs::read_symlink(dir / "app/quillmore-webext/program"), "../quillmore");
  // Reading through the two-link chain must reach the program's text.
  EXPECT_EQ(read_text(dir / "app/again"), "#!/bin/sh\n");
}

TEST(UpdateUnpackTest, RefusesEntriesThatLeaveTheFolderAndWritesNothingOutside) {
  struct Case {
    std::string name;
    Json entries;
    std::string error;
  };
  TempDir dir;
  const fs::path outside = dir / "outside";
  // Each archive breaks one rule. The expected text is only a substring of the error, so other
  // words around it may change.
  const std::vector<Case> cases = {
      {"absolute", Json::array({file(outside.string(), "x")}), "is an absolute path"},
      {"dot-dot", Json::array({file("../outside", "x")}), "leaves the folder"},
      {"dot-dot inside", Json::array({file("sub/../../outside", "x")}), "leaves the folder"},
      {"link to an absolute path", Json::array({link("l", dir.path().string())}), "points outside the folder"},
      {"link climbing out", Json::array({link("sub/l", "../../outside")}), "points outside the folder"},
      // Each link's text alone stays inside; together they lead to the folder's parent.
      {"link through a link", Json::array({link("d/up", ".."), link("esc", "d/up/..")}),
       "the update archive's link esc points outside the folder"},
      {"link through links, listed first", Json::array({link("esc", "d/up/up/outside"), link("d/up", "../e"),
                                                        link("e", "..")}),
       "points outside the folder"},
      {"links in a loop", Json::array({link("a", "b"), link("b", "a")}), " loops"},
      {"fifo", Json::array({Json{{"name", "pipe"}, {"type", "fifo"}}}),
       "the update archive's entry pipe is neither a file, a folder nor a link"},
      {"device", Json::array({Json{{"name", "null"}, {"type", "chardev"}}}),
       "the update archive's entry null is neither a file, a folder nor a link"},
      // A link inside is kept, but nothing is ever written through one.
      {"file through a link", Json::array({link("l", "."), file("l/outside", "x")}), "l is not a folder"},
      {"hard link", Json::array({file("a", "x"), link("b", "a", "hardlink")}), "is a hard link"},
      {"same file twice", Json::array({file("a", "x"), file("a", "y")}), "cannot unpack a: File exists"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path archive = dir / ("case" + std::to_string(i) + ".tar.gz");
    make_tar(archive, c.entries);
    auto unpacked = unpack_update_archive(archive, dir / ("into" + std::to_string(i)));
    ASSERT_FALSE(unpacked.ok());
    EXPECT_THAT(unpacked.error(), HasSubstr(c.error));
    // symlink_status is used so that even a dangling link named "outside" would count as something
    // written.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
  }
}

// Text that is no archive and a valid archive with no entries are both refused, and the empty one
// has its own message.
TEST(UpdateUnpackTest, RefusesWhatIsNoTarArchive) {
  TempDir dir;
  write_text(dir / "a.tar.gz", "not an archive at all");
  auto unpacked = unpack_update_archive(dir / "a.tar.gz", dir / "app");
  ASSERT_FALSE(unpacked.ok());
  EXPECT_THAT(unpacked.error(), HasSubstr("the update archive"));
  make_tar(dir / "empty.tar.gz", Json::array());
  unpacked = unpack_update_archive(dir / "empty.tar.gz", dir / "app2");
  ASSERT_FALSE(unpacked.ok());
  EXPECT_EQ(unpacked.error(), "the update archive is empty");
}

class UpdateInstallTest : public InstalledAppTest {
 protected:
  // The entries that install_update_archive requires in an archive before it swaps anything in.
  const std::vector<std::string> required_ = {"quillmore", "bundle-info.json"};
};

TEST_F(UpdateInstallTest, SwapsInTheNewFolderAndRemovesTheOld) {
  make_tar(dir_ / "new.tar.gz", Json::array({file("quillmore", "new program", 0755), file("bundle-info.json", "{}"),
                                             file("quillmore-webext/ext.so", "new extension")}));
  auto installed = install_update_archive(dir_ / "new.tar.gz", app_, required_);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_text(app_ / "quillmore"), "new program");
  EXPECT_EQ(read_text(app_ / "quillmore-webext/ext.so"), "new extension");
  // The folder that is swapped in ends with mode 0755.
  EXPECT_EQ(mode_of(app_), 0755u);
  expect_nothing_beside();
}

TEST_F(UpdateInstallTest, RefusesWhereTheFolderCannotBeSwappedInOneStep) {
  make_tar(dir_ / "new.tar.gz", Json::array({file("quillmore", "new program", 0755), file("bundle-info.json", "{}")}));
  const std::string refusal = "cannot replace " + app_.string() + ": this file system cannot swap folders in one step";
  // EINVAL, ENOSYS and ENOTSUP all give the same refusal, that the file system cannot swap folders
  // in one step. Any other errno is reported with its system text, as EACCES shows.
  const std::vector<std::pair<int, std::string>> cases = {
      {EINVAL, refusal}, {ENOSYS, refusal}, {ENOTSUP, refusal}, {EACCES, "cannot replace " + app_.string() + ": Permission denied"}};
  for (const auto& [error, text] : cases) {
    SCOPED_TRACE(text);
    // The exchange function is passed in, so that it reports an errno without touching the file
    // system. The installed folder must still match its snapshot afterwards.
    auto installed = install_update_archive(dir_ / "new.tar.gz", app_, required_,
                                            [error](const fs::path&, const fs::path&) { return error; });
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), text);
    EXPECT_EQ(snapshot(app_), before_);
    expect_nothing_beside();
  }
}

// The probe swaps two fresh empty folders beside the installed one, so a failure can never harm
// the installed one. With the real exchange_folders, the test expects success on the file system
// the test runs on.
TEST_F(UpdateInstallTest, ProbesTheExchangeWithEmptyFoldersOfItsOwnAndLeavesNone) {
  const std::string refusal = "cannot replace " + app_.string() + ": this file system cannot swap folders in one step";
  const struct {
    const char* name;
    ExchangeFolders exchange;
    std::string error;  // empty: the folder can be swapped
  } cases[] = {
      {"this file system", exchange_folders, ""},
      {"EINVAL", [](const fs::path&, const fs::path&) { return EINVAL; }, refusal},
      {"ENOSYS", [](const fs::path&, const fs::path&) { return ENOSYS; }, refusal},
      {"ENOTSUP", [](const fs::path&, const fs::path&) { return ENOTSUP; }, refusal},
      // Any other failure would stop the installation just the same.
      {"EACCES", [](const fs::path&, const fs::path&) { return EACCES; },
       "cannot replace " + app_.string() + ": Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fs::path> exchanged;
    // Records both paths and checks that each is an empty folder at the moment of the swap.
    auto probed = probe_folder_exchange(app_, [&](const fs::path& a, const fs::path& b) {
      exchanged = {a, b};
      EXPECT_TRUE(fs::is_directory(a) && fs::is_empty(a));
      EXPECT_TRUE(fs::is_directory(b) && fs::is_empty(b));
      return c.exchange(a, b);
    });
    if (c.error.empty()) {
      EXPECT_TRUE(probed.ok()) << probed.error();
    } else {
      ASSERT_FALSE(probed.ok());
      EXPECT_EQ(probed.error(), c.error);
    }
    // Two folders beside the installed one, never the installed one itself.
    ASSERT_EQ(exchanged.size(), 2u);
    for (const auto& folder : exchanged) {
      EXPECT_EQ(folder.parent_path(), app_.parent_path());
      EXPECT_NE(folder, app_);
    }
    expect_untouched();
  }
}

// While the exchange runs, the parent holds three names: the installed folder and the probe's two.
// A remove_update_leftovers at that moment clears both probe folders, so a probe killed there
// leaves nothing that the next installation would not remove.
TEST_F(UpdateInstallTest, AProbeKilledAtTheExchangeLeavesOnlyWhatTheNextInstallationRemoves) {
  std::vector<std::string> during;
  auto probed = probe_folder_exchange(app_, [&](const fs::path&, const fs::path&) {
    during = plugins::testing::names_in(app_.parent_path());
    EXPECT_TRUE(remove_update_leftovers(app_).ok());
    EXPECT_EQ(plugins::testing::names_in(app_.parent_path()), std::vector<std::string>{"quillmore"});
    return ENOENT;
  });
  EXPECT_FALSE(probed.ok());
  EXPECT_EQ(during.size(), 3u);
  expect_untouched();
}

TEST_F(UpdateInstallTest, AProbeWhereNothingCanBeWrittenSaysSoWithoutExchanging) {
  // The parent folder does not exist, so the probe fails while creating its folders and never
  // reaches the exchange.
  const fs::path nowhere = dir_ / "missing/quillmore";
  bool exchanged = false;
  auto probed = probe_folder_exchange(nowhere, [&](const fs::path&, const fs::path&) {
    exchanged = true;
    return 0;
  });
  ASSERT_FALSE(probed.ok());
  EXPECT_EQ(probed.error(), "cannot write beside " + nowhere.string() + ": No such file or directory");
  EXPECT_FALSE(exchanged);
}

TEST_F(UpdateInstallTest, RemovesWhatEarlierRunsLeftBesideTheFolderAndNothingElse) {
  const fs::path beside = app_.parent_path();
  const fs::path foreign = dir_ / "foreign";
  fs::create_directories(foreign);
  write_text(foreign / "keep", "x");
  // An interrupted run's download, its unpacked folder and an old copy moved aside.
  write_text(beside / ".quillmore.download-a1B2c3", "partial");
  fs::create_directories(beside / ".quillmore.update-Zz9yX8/app/quillmore-webext");
  write_text(beside / ".quillmore.update-Zz9yX8/app/quillmore-webext/ext.so", "half");
  // A link inside a leftover points at a foreign folder, and removal must not follow it, as the
  // check that "keep" survives shows.
  fs::create_symlink(foreign, beside / ".quillmore.update-Zz9yX8/app/into-foreign");
  fs::create_directories(beside / ".quillmore.old-000000/app");
  // A leftover name that is a link: the link goes, what it points at stays.
  fs::create_symlink(foreign, beside / ".quillmore.update-LINK00");
  const std::vector<std::string> others = {".quillmore.download-a1B2c",  ".quillmore.download-a1B2c34",
                                           ".quillmore.update-a1B2c!",   "quillmore.update-a1B2c3",
                                           ".quillmore2.update-a1B2c3", ".other.old-a1B2c3",
                                           ".quillmore.update-lock",    "notes.txt"};
  for (const auto& name : others) write_text(beside / name, "not the updater's");

  auto removed = remove_update_leftovers(app_);
  ASSERT_TRUE(removed.ok()) << removed.error();
  std::vector<std::string> expected = others;
  expected.push_back("quillmore");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(plugins::testing::names_in(beside), expected);
  EXPECT_EQ(snapshot(app_), before_);
  EXPECT_EQ(read_text(foreign / "keep"), "x");
}

// The lock is held as long as "first" exists. Once the scope ends, the folder can be locked again.
TEST_F(UpdateInstallTest, OneUpdateOfAFolderAtATime) {
  {
    auto first = lock_installed_folder(app_);
    ASSERT_TRUE(first.ok()) << first.error();
    auto second = lock_installed_folder(app_);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "another update of " + app_.string() + " is running");
  }
  EXPECT_TRUE(lock_installed_folder(app_).ok());
}

TEST_F(UpdateInstallTest, AnIncompleteOrUnsafeArchiveLeavesTheFolderAsItWas) {
  // In turn: a missing program, a program without the execute bit, missing bundle information, and
  // an entry that leaves the folder. After each, the folder matches its snapshot and nothing is
  // left beside it.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::array({file("bundle-info.json", "{}")}), "the update archive has no file quillmore"},
      {Json::array({file("quillmore", "new", 0644), file("bundle-info.json", "{}")}),
       "the update archive's program quillmore is not executable"},
      {Json::array({file("quillmore", "new", 0755)}), "the update archive has no file bundle-info.json"},
      {Json::array({file("quillmore", "new", 0755), file("bundle-info.json", "{}"), file("../escape", "x")}),
       "leaves the folder"},
  };
  for (const auto& [entries, error] : cases) {
    SCOPED_TRACE(error);
    make_tar(dir_ / "bad.tar.gz", entries);
    auto installed = install_update_archive(dir_ / "bad.tar.gz", app_, required_);
    ASSERT_FALSE(installed.ok());
    EXPECT_THAT(installed.error(), HasSubstr(error));
    EXPECT_EQ(snapshot(app_), before_);
    expect_nothing_beside();
  }
}

}  // namespace
}  // namespace quillmore::framework

/*
 * Tests for unpacking a tar update archive into a folder and for installing one over an
 * application folder. Each archive is built by make_tar from a JSON list of entries made with the
 * file and link helpers. It is then passed to unpack_update_archive or install_update_archive, and
 * the result is checked through ok() and error(). The unpack tests check the contents, the modes
 * that come out and the refusal of entries that reach outside the target. The install tests run
 * from a fixture folder and compare a snapshot taken before with one taken after, so a failed
 * install must leave both the folder and its parent unchanged.
 */
#include "framework/update_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater_test_support.h"

namespace quillmore::framework {
namespace {

using ::testing::HasSubstr;
using namespace updater_testing;
using json::Json;

// Builds one entry for a regular file. mode defaults to 0644 and is the value the archive carries,
// which the unpacker may narrow.
Json file(const std::string& name, const std::string& data, int mode = 0644) {
  return {{"name", name}, {"type", "file"}, {"data", data}, {"mode", mode}};
}
// Builds a link entry. Its type is symlink unless the caller passes another kind, such as
// hardlink, which the unpacker refuses.
Json link(const std::string& name, const std::string& target, const std::string& type = "symlink") {
  return {{"name", name}, {"type", type}, {"target", target}};
}

unsigned mode_of(const fs::path& path) { return plugins::testing::mode_of(path); }

// The root entry ./ and a leading ./ on a name both land directly in the target folder. A link
// whose target stays inside is recreated as written, not resolved.
TEST(UpdateUnpackTest, UnpacksFilesFoldersAndInsideLinksWithSafeModes) {
  TempDir dir;
  make_tar(dir / "a.tar.gz", Json::array({Json{{"name", "./"}, {"type", "dir"}}, file("./quillmore", "#!/bin/sh\n", 04755),
                                          file("quillmore-webext/ext.so", "so", 0666),
                                          link("quillmore-webext/program", "../quillmore")}));
  // The app folder does not exist beforehand, so unpacking has to create it.
  auto unpacked = unpack_update_archive(dir / "a.tar.gz", dir / "app");
  ASSERT_TRUE(unpacked.ok()) << unpacked.error();
  EXPECT_EQ(read_text(dir / "app/quillmore"), "#!/bin/sh\n");
  // No set-id bits and nothing writable by others, whatever the archive says.
  EXPECT_EQ(mode_of(dir / "app/quillmore"), 0755u);
  // 0666 loses its group and other write bits, which gives 0644. In the same way, 04755 above
  // loses only its set-id bit and becomes 0755.
  EXPECT_EQ(mode_of(dir / "app/quillmore-webext/ext.so"), 0644u);
  // The link text stays relative, so it was not rewritten to an absolute path.
  EXPECT_EQ(fs::read_symlink(dir / "app/quillmore-webext/program"), "../quillmore");
}

TEST(UpdateUnpackTest, RefusesEntriesThatLeaveTheFolderAndWritesNothingOutside) {
  struct Case {
    std::string name;
    Json entries;
    std::string error;
  };
  TempDir dir;
  const fs::path outside = dir / "outside";
  // outside is a sibling of every intoN target. As a result, ../outside, sub/../../outside and the
  // absolute path all name the same spot. The link l pointing at . is kept, but writing l/outside
  // through it is refused.
  const std::vector<Case> cases = {
      {"absolute", Json::array({file(outside.string(), "x")}), "is an absolute path"},
      {"dot-dot", Json::array({file("../outside", "x")}), "leaves the folder"},
      {"dot-dot inside", Json::array({file("sub/../../outside", "x")}), "leaves the folder"},
      {"link to an absolute path", Json::array({link("l", dir.path().string())}), "points outside the folder"},
      {"link climbing out", Json::array({link("sub/l", "../../outside")}), "points outside the folder"},
      // A link inside is kept, but nothing is ever written through one.
      {"file through a link", Json::array({link("l", "."), file("l/outside", "x")}), "l is not a folder"},
      {"hard link", Json::array({file("a", "x"), link("b", "a", "hardlink")}), "is a hard link"},
      {"same file twice", Json::array({file("a", "x"), file("a", "y")}), "cannot unpack a: File exists"},
  };
  // The index gives each case its own archive and target, so no case unpacks into a folder an
  // earlier case has touched.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path archive = dir / ("case" + std::to_string(i) + ".tar.gz");
    make_tar(archive, c.entries);
    auto unpacked = unpack_update_archive(archive, dir / ("into" + std::to_string(i)));
    ASSERT_FALSE(unpacked.ok());
    EXPECT_THAT(unpacked.error(), HasSubstr(c.error));
    // symlink_status does not follow links, so even a dangling link named outside would make this
    // fail.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
  }
}

// Two inputs are tried: bytes that are not an archive at all, and a well-formed archive with no
// entries. The second must fail with exactly the empty message.
TEST(UpdateUnpackTest, RefusesWhatIsNoTarArchive) {
  TempDir dir;
  write_text(dir / "a.tar.gz", "not an archive at all");
  auto unpacked = unpack_update_archive(dir / "a.tar.gz", dir / "app");
  ASSERT_FALSE(unpacked.ok());
  EXPECT_THAT(unpacked.error(), HasSubstr("the update archive"));
  // Json::array() with no entries makes an archive holding nothing. The fresh target app2 keeps
  // this case apart from the first.
  make_tar(dir / "empty.tar.gz", Json::array());
  unpacked = unpack_update_archive(dir / "empty.tar.gz", dir / "app2");
  ASSERT_FALSE(unpacked.ok());
  EXPECT_EQ(unpacked.error(), "the update archive is empty");
}

// Each test gets lib/quillmore inside a fresh temp dir. It holds an executable program,
// bundle-info.json and an extension, all recorded in before_.
class UpdateInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(app_ / "quillmore-webext");
    write_text(app_ / "quillmore", "old program");
    fs::permissions(app_ / "quillmore", fs::perms(0755));
    write_text(app_ / "bundle-info.json", "{}");
    write_text(app_ / "quillmore-webext/ext.so", "old extension");
    // The snapshot is taken after every file is written, so it is the baseline that each failed
    // install must still match.
    before_ = snapshot(app_);
  }
  // Nothing but the application folder is left beside it.
  void expect_nothing_beside() { EXPECT_EQ(plugins::testing::names_in(app_.parent_path()), std::vector<std::string>{"quillmore"}); }

  TempDir dir_;
  fs::path app_ = dir_ / "lib/quillmore";
  std::map<std::string, std::string> before_;
  // These are the files an archive must contain. The cases below also require the first one to be
  // executable.
  const std::vector<std::string> required_ = {"quillmore", "bundle-info.json"};
};

// After a successful install, the archive's extension has replaced the old one, the folder itself
// is 0755, and no old copy remains in lib.
TEST_F(UpdateInstallTest, SwapsInTheNewFolderAndRemovesTheOld) {
  make_tar(dir_ / "new.tar.gz", Json::array({file("quillmore", "new program", 0755), file("bundle-info.json", "{}"),
                                             file("quillmore-webext/ext.so", "new extension")}));
  auto installed = install_update_archive(dir_ / "new.tar.gz", app_, required_);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_text(app_ / "quillmore"), "new program");
  EXPECT_EQ(read_text(app_ / "quillmore-webext/ext.so"), "new extension");
  EXPECT_EQ(mode_of(app_), 0755u);
  expect_nothing_beside();
}

// The cases are a missing program, a program without execute bits, a missing bundle-info.json and
// an entry that escapes the folder. Each must fail without touching the live folder.
TEST_F(UpdateInstallTest, AnIncompleteOrUnsafeArchiveLeavesTheFolderAsItWas) {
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
    // This is checked after every case, so the folder must also survive repeated failed installs
    // unchanged.
    EXPECT_EQ(snapshot(app_), before_);
    expect_nothing_beside();
  }
}

}  // namespace
}  // namespace quillmore::framework

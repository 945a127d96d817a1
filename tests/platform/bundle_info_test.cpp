// The bundle information file of an installed copy: what it must hold, and that a program finds
// it beside itself (a copy of this test program in a folder of its own plays the installed one).

#include "platform/macos/bundle_info.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "log/log.h"
#include "platform/macos/foundation.h"
#include "support/unwritten_fifo.h"

namespace quillmore::platform::macos {
namespace {

namespace fs = std::filesystem;

// TempFolder owns a new, empty folder under the system temporary directory for the length of one
// test, and deletes it with all of its contents at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "quillmore-bundle-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
  }
  ~TempFolder() {
    // The error_code overload keeps the destructor from throwing when the removal fails.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
    return path_ / name;
  }

 private:
  fs::path path_;
};

TEST(BundleInfoTest, AWellFormedFileGivesTheIdentifierNameAndDesktopEntry) {
  TempFolder folder;
  // The extra "later" key shows that keys beyond the three required ones are accepted.
  auto info = read_bundle_info(folder.write(
      "bundle-info.json",
      R"({"identifier": "com.vantorelle.quillmore.desktop", "name": "Quillmore", "desktopEntry": "quillmore",)"
      R"( "later": [1, 2]})"));
  // info is false on failure and error() holds the message, which is printed so that a failed
  // assertion shows why.
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->identifier, "com.vantorelle.quillmore.desktop");
  EXPECT_EQ(info->name, "Quillmore");
  EXPECT_EQ(info->desktop_entry, "quillmore");
}

TEST(BundleInfoTest, AMalformedFileIsAnErrorThatNamesTheFileAndTheFault) {
  struct Case {
    const char* text;
    const char* fault;
  };
  // Each case pairs a file's text with words its error must contain. The first three are not JSON
  // objects: empty, an array, and a truncated object. The rest must name the key at fault:
  // missing, not a string, empty, a doubled, leading or trailing dot, a slash, a parent reference
  // or a leading dot.
  const Case cases[] = {
      {"", "not a JSON object"},
      {R"(["com.vantorelle.quillmore.desktop"])", "not a JSON object"},
      {R"({"identifier": "com.vantorelle.quillmore.desktop", "name": "Quillmore", )", "not a JSON object"},
      {R"({"name": "Quillmore", "desktopEntry": "quillmore"})", "\"identifier\""},
      {R"({"identifier": 7, "name": "Quillmore", "desktopEntry": "quillmore"})", "\"identifier\""},
      {R"({"identifier": "", "name": "Quillmore", "desktopEntry": "quillmore"})", "\"identifier\""},
      {R"({"identifier": "com..quillmore", "name": "Quillmore", "desktopEntry": "quillmore"})", "\"identifier\""},
      {R"({"identifier": ".com.quillmore", "name": "Quillmore", "desktopEntry": "quillmore"})", "\"identifier\""},
      {R"({"identifier": "com.quillmore.", "name": "Quillmore", "desktopEntry": "quillmore"})", "\"identifier\""},
      {R"({"identifier": "com/quillmore", "name": "Quillmore", "desktopEntry": "quillmore"})", "\"identifier\""},
      {R"({"identifier": "com.quillmore", "desktopEntry": "quillmore"})", "\"name\""},
      {R"({"identifier": "com.quillmore", "name": "", "desktopEntry": "quillmore"})", "\"name\""},
      {R"({"identifier": "com.quillmore", "name": "Quillmore"})", "\"desktopEntry\""},
      {R"({"identifier": "com.quillmore", "name": "Quillmore", "desktopEntry": "../quillmore"})", "\"desktopEntry\""},
      {R"({"identifier": "com.quillmore", "name": "Quillmore", "desktopEntry": ".hidden"})", "\"desktopEntry\""},
  };
  // One folder and one file name serve every case. write truncates the file each time, so no case
  // sees text left over from the one before.
  TempFolder folder;
  for (const Case& c : cases) {
    auto file = folder.write("bundle-info.json", c.text);
    auto info = read_bundle_info(file);
    ASSERT_FALSE(info) << c.text;
    // Every error must carry the full path of the file, so that the logged message points at it.
    EXPECT_NE(info.error().find(file.string()), std::string::npos) << info.error();
    EXPECT_NE(info.error().find(c.fault), std::string::npos) << c.text << " → " << info.error();
  }

  // A missing file and a directory in the file's place both fail; only the failure is checked
  // here, not the message.
  EXPECT_FALSE(read_bundle_info(folder.path() / "missing.json"));
  EXPECT_FALSE(read_bundle_info(folder.path()));
  quillmore::testing::UnwrittenFifo fifo(folder.path() / "fifo.json");
  ASSERT_TRUE(fifo.made());
  EXPECT_FALSE(read_bundle_info(fifo.path()));
  EXPECT_FALSE(fifo.reader_was_stuck()) << "reading the bundle information waited for a writer";
  // 100 KiB of spaces followed by {} is still valid JSON, and it would also fail for lacking an
  // identifier. Requiring "too large" shows that a size limit below this length is checked first.
  auto large = read_bundle_info(folder.write("large.json", std::string(100 * 1024, ' ') + "{}"));
  ASSERT_FALSE(large);
  EXPECT_NE(large.error().find("too large"), std::string::npos) << large.error();
}

// Run only in a copy of this program started by the test below: prints what the copy makes of the
// file beside it.
TEST(DISABLED_BundleInfoChild, ReportsTheMainBundle) {
  log::init("error", "never");
  // The parent test looks for "bundle=" in this output; "none" stands for no identifier found
  // beside the executable.
  std::cout << "bundle=" << main_bundle_identifier().value_or("none") << std::endl;
}

// Starts a copy of this program placed in `folder`; its standard output and error.
std::string run_copy_in(const fs::path& folder) {
  // /proc/self/exe is the running test binary. Copying it into the folder puts the
  // bundle-info.json written there beside the copy, under the name quillmore.
  fs::copy_file("/proc/self/exe", folder / "quillmore", fs::copy_options::overwrite_existing);
  // owner_all sets read, write and execute for the owner and replaces the copied bits, so the copy
  // can be started.
  fs::permissions(folder / "quillmore", fs::perms::owner_all);
  // The filter runs only the disabled child test. 2>&1 merges standard error into the pipe, so
  // logged errors reach the returned text.
  std::string command = "'" + (folder / "quillmore").string() +
                        "' --gtest_also_run_disabled_tests --gtest_filter=DISABLED_BundleInfoChild.* 2>&1";
  std::string output;
  // If popen fails, the output stays empty, and every search the caller makes in it fails.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

// Three runs of the same copy: without a file the identifier is none; a well-formed file gives its
// identifier; a file lacking "name" gives none and logs one error naming the path and the key.
TEST(BundleInfoTest, AProgramWithTheFileBesideItIsTheInstalledApplicationAndAMalformedOneIsNot) {
  TempFolder folder;
  // With an empty path, the copy would be written as plain "quillmore" in the working directory
  // instead.
  ASSERT_FALSE(folder.path().empty());
  EXPECT_NE(run_copy_in(folder.path()).find("bundle=none"), std::string::npos);

  folder.write("bundle-info.json",
               R"({"identifier": "com.vantorelle.quillmore.desktop", "name": "Quillmore", "desktopEntry": "quillmore"})");
  EXPECT_NE(run_copy_in(folder.path()).find("bundle=com.vantorelle.quillmore.desktop"), std::string::npos);

  // This overwrites the file beside the same copy, so only the file's content differs from the run
  // before.
  folder.write("bundle-info.json", R"({"identifier": "com.vantorelle.quillmore.desktop"})");
  std::string output = run_copy_in(folder.path());
  EXPECT_NE(output.find("bundle=none"), std::string::npos) << output;
  // The expected line joins the level, the logger's channel, the file's full path and the reason
  // for rejecting the file.
  EXPECT_NE(output.find("ERROR desktop_platform::macos: bundle information " + (folder.path() / "bundle-info.json").string() +
                        ": \"name\" is not an application name"),
            std::string::npos)
      << output;
}

}  // namespace
}  // namespace quillmore::platform::macos

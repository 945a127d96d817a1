// The private folder downloads are written in: moving the finished file out without replacing
// anything, also where the file system can neither rename without replacing nor link, and
// removing what runs that could not clean up left behind.

#include "framework/download_folder.h"
#include "support/plugins_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace quillmore::framework {
namespace {

namespace fs = std::filesystem;
using plugins::testing::mode_of;
using plugins::testing::read_text;
using plugins::testing::TempDir;
using plugins::testing::write_text;

// A file system whose two calls answer these errnos, doing nothing; counts the calls.
struct StandInFileSystem {
  // Each answer is the errno its call reports; 0 reports success, and in every case nothing is
  // done on disk.
  int rename_answer = 0;
  int link_answer = 0;
  // Call counts, so a test can tell whether the link was tried after the rename's answer or the
  // rename alone decided.
  int renames = 0;
  int links = 0;

  // The lambdas capture this, so a FileMoves must not outlive the StandInFileSystem that made it;
  // each comma expression counts the call, then returns the set answer.
  FileMoves moves() {
    return FileMoves{[this](const fs::path&, const fs::path&) { return ++renames, rename_answer; },
                     [this](const fs::path&, const fs::path&) { return ++links, link_answer; }};
  }
};

// strerror's text labels the traced cases and is searched for inside error messages.
std::string errno_name(int error) { return std::strerror(error); }

// Every pair has both calls answer an errno the move must read as "this call cannot be used here"
// rather than as a failure, so each is tried once and a copy follows.
TEST(MoveWithoutReplacingTest, WhereTheFileSystemHasNeitherCallTheFileIsCopiedToTheFreeNameAndTheOriginalGoes) {
  struct Case {
    int rename_answer;
    int link_answer;
  };
  const Case cases[] = {{EINVAL, EPERM}, {ENOSYS, ENOSYS}, {EOPNOTSUPP, EOPNOTSUPP}, {EXDEV, EXDEV}, {EINVAL, EINVAL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(errno_name(c.rename_answer) + ", then " + errno_name(c.link_answer));
    TempDir dir;
    StandInFileSystem stand_in{c.rename_answer, c.link_answer};
    const fs::path written = dir / "written.pdf";
    // A body far longer than the other tests' strings, so the check covers a copy of more than a
    // short string.
    write_text(written, std::string(200000, 'x') + "end");
    ::chmod(written.c_str(), 0640);

    auto moved = move_without_replacing(written, dir / "report.pdf", stand_in.moves());
    ASSERT_TRUE(moved) << moved.error();
    // True: the name was free and the file now bears it.
    EXPECT_TRUE(*moved);
    EXPECT_EQ(read_text(dir / "report.pdf"), std::string(200000, 'x') + "end");
    // The copy keeps the 0640 set on the written file, not whatever mode a newly created file
    // would get.
    EXPECT_EQ(mode_of(dir / "report.pdf"), 0640u);
    // The original is gone, so the copy ends as a move.
    EXPECT_FALSE(fs::exists(written));
    // One rename and one link: neither call is retried.
    EXPECT_EQ(stand_in.renames, 1);
    EXPECT_EQ(stand_in.links, 1);
  }
}

TEST(MoveWithoutReplacingTest, TheCopyNeverWritesOverOrThroughWhatIsAtTheName) {
  TempDir dir;
  StandInFileSystem stand_in{EINVAL, EPERM};
  const fs::path written = dir / "written.pdf";
  write_text(written, "downloaded");
  write_text(dir / "report.pdf", "the user's");
  fs::create_symlink(dir / "elsewhere.pdf", dir / "report (2).pdf");  // dangling

  auto over_file = move_without_replacing(written, dir / "report.pdf", stand_in.moves());
  // The dangling link counts as a taken name; a copy that followed it would create elsewhere.pdf.
  auto through_link = move_without_replacing(written, dir / "report (2).pdf", stand_in.moves());
  ASSERT_TRUE(over_file && through_link);
  // False rather than an error: a taken name is an ordinary answer, and the caller may try the
  // next name.
  EXPECT_FALSE(*over_file);
  EXPECT_FALSE(*through_link);
  EXPECT_EQ(read_text(dir / "report.pdf"), "the user's");
  // Nothing appeared at the link's target, so the copy did not write through the link.
  EXPECT_FALSE(fs::exists(dir / "elsewhere.pdf"));
  EXPECT_EQ(read_text(written), "downloaded");  // still there for the next name
}

TEST(MoveWithoutReplacingTest, ATakenNameOrARealFailureIsNeverCopiedOver) {
  struct Case {
    std::string label;
    int rename_answer;
    int link_answer;
    bool failed;  // else: the name is taken
    // How many link calls the case expects: 0 where the rename's answer already decided.
    int links;
  };
  // EEXIST from either call means the name is taken, giving false; any other errno outside the
  // "cannot be used here" answers is a failure naming it, and no copy is tried. With ENOSYS from
  // the rename, the link is reached and its ENOSPC is the failure.
  const std::vector<Case> cases = {
      {"taken, told by the rename", EEXIST, 0, false, 0},
      {"taken, told by the link", EINVAL, EEXIST, false, 1},
      {"the rename is refused", EACCES, 0, true, 0},
      {"the file system is read-only", EROFS, 0, true, 0},
      {"the link is refused", EINVAL, EACCES, true, 1},
      {"the disk is full", ENOSYS, ENOSPC, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    StandInFileSystem stand_in{c.rename_answer, c.link_answer};
    const fs::path written = dir / "written.pdf";
    write_text(written, "downloaded");

    auto moved = move_without_replacing(written, dir / "report.pdf", stand_in.moves());
    // A failure is an error result; a taken name is a success holding false.
    EXPECT_EQ(!moved, c.failed);
    if (moved) {
      EXPECT_FALSE(*moved);
    } else {
      // The message carries the errno of the last call made: the link's when it was reached, else
      // the rename's.
      EXPECT_NE(moved.error().find(std::strerror(c.links ? c.link_answer : c.rename_answer)), std::string::npos);
    }
    EXPECT_EQ(stand_in.links, c.links);
    EXPECT_FALSE(fs::exists(dir / "report.pdf"));
    EXPECT_EQ(read_text(written), "downloaded");
  }
}

TEST(MoveWithoutReplacingTest, ACopyThatCannotBeMadeFailsAndKeepsTheFile) {
  TempDir dir;
  StandInFileSystem stand_in{EINVAL, EPERM};
  const fs::path written = dir / "written.pdf";
  write_text(written, "downloaded");
  // The target's folder does not exist, so the copy cannot create the file and its ENOENT becomes
  // the error.
  auto moved = move_without_replacing(written, dir / "gone" / "report.pdf", stand_in.moves());
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().find(std::strerror(ENOENT)), std::string::npos) << moved.error();
  // A failed copy leaves the original in place.
  EXPECT_EQ(read_text(written), "downloaded");
}

TEST(MoveWithoutReplacingTest, OnThisFileSystemTheFileIsMovedAndATakenNameStays) {
  TempDir dir;
  write_text(dir / "written.pdf", "downloaded");
  write_text(dir / "report.pdf", "the user's");
  // The taken name is tried first; the written file must survive that answer for the second call
  // to move it.
  auto taken = move_without_replacing(dir / "written.pdf", dir / "report.pdf");
  auto moved = move_without_replacing(dir / "written.pdf", dir / "report (2).pdf");
  ASSERT_TRUE(taken && moved);
  EXPECT_FALSE(*taken);
  EXPECT_TRUE(*moved);
  EXPECT_EQ(read_text(dir / "report.pdf"), "the user's");
  EXPECT_EQ(read_text(dir / "report (2).pdf"), "downloaded");
  EXPECT_FALSE(fs::exists(dir / "written.pdf"));
}

// --- the private folder and its leftovers ------------------------------------------------------

TEST(DownloadFolderTest, ThePrivateFolderGoesWithWhatIsInItButNotWhatItsLinksLeadTo) {
  TempDir dir;
  fs::create_directories(dir / "mine");
  write_text(dir / "mine" / "kept.txt", "kept");
  fs::path made;
  {
    // beside() makes the private folder in the target's own folder, creating Downloads, which did
    // not exist yet.
    auto folder = DownloadFolder::beside(dir / "Downloads" / "report.pdf");
    ASSERT_TRUE(folder) << folder.error();
    made = folder->path();
    EXPECT_EQ(made.parent_path(), dir / "Downloads");
    // 0700: only the owner may list, enter or write it.
    EXPECT_EQ(mode_of(made), 0700u);
    write_text(folder->file_for(dir / "Downloads" / "report.pdf"), "half");
    fs::create_directories(made / "inner" / "deeper");
    write_text(made / "inner" / "deeper" / "part", "part");
    // Links to dir/mine inside the folder: removal must unlink them, not empty what they lead to.
    fs::create_directory_symlink(dir / "mine", made / "inner" / "to-mine");
    fs::create_symlink(dir / "mine" / "kept.txt", made / "to-kept");
  }
  // The folder goes when the DownloadFolder leaves scope; symlink_status makes a link left at that
  // path still count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
  EXPECT_EQ(read_text(dir / "mine" / "kept.txt"), "kept");
}

TEST(DownloadLeftoversTest, OnlyPrivateFoldersOfThisUserWithExactlyTheNameShapeGoAndLinksAreNotFollowed) {
  TempDir dir;
  const fs::path downloads = dir / "Downloads";
  fs::create_directories(downloads);
  fs::create_directories(dir / "mine");
  write_text(dir / "mine" / "kept.txt", "kept");
  fs::permissions(dir / "mine", fs::perms::owner_all);  // private, and still not to be followed into

  // A folder shaped like a leftover, holding a file, a nested file and two links leading out to
  // dir/mine, with the given mode.
  auto private_folder = [&](const std::string& name, fs::perms mode = fs::perms::owner_all) {
    fs::create_directories(downloads / name / "inner");
    write_text(downloads / name / "report.pdf", "half a download");
    write_text(downloads / name / "inner" / "part", "part");
    fs::create_directory_symlink(dir / "mine", downloads / name / "inner" / "to-mine");
    fs::create_symlink(dir / "mine" / "kept.txt", downloads / name / "to-kept");
    fs::permissions(downloads / name, mode);
  };
  // Left by a run that was killed: they go.
  private_folder(".download-Ab3xY9");
  // The six characters after .download- may be digits or letters of either case; all-digit and
  // all-lowercase names match too.
  private_folder(".download-000000");
  private_folder(".download-zzzzzz");
  fs::create_directory_symlink(dir / "mine", downloads / ".download-L1nked");  // goes, the folder it leads to stays
  // Anything else stays.
  const std::vector<std::string> kept = {".download-Ab3xY", ".download-Ab3xY9Z", ".download-Ab3_Y9", ".download-Ab3xY.",
                                         "download-Ab3xY9", ".Download-Ab3xY9", ".download-Ab3xY9.pdf"};
  // Each kept name misses the shape by one thing: five or seven characters, an underscore or dot
  // among the six, no leading dot, a capital D, or a suffix.
  for (const auto& name : kept) private_folder(name);
  // Group or others bits make a folder not private, so it stays even with a matching name.
  private_folder(".download-Shared", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  private_folder(".download-Others", fs::perms::owner_all | fs::perms::others_exec);
  // A regular file with a matching name stays: only directories and symbolic links at such names
  // go.
  write_text(downloads / ".download-AFile1", "a file of that name");
  ASSERT_EQ(::mkfifo((downloads / ".download-FiFo12").c_str(), 0600), 0);  // never waited on
  private_folder(".download-NotMin");
  // Only root can hand the folder to another owner; otherwise it stays this user's and is removed
  // like the rest.
  const bool can_give_away = ::geteuid() == 0;
  if (can_give_away) {
    ASSERT_EQ(::lchown((downloads / ".download-NotMin").c_str(), 65534, 65534), 0);
  }
  write_text(downloads / "report.pdf", "the user's");

  auto removed = remove_download_leftovers(downloads);
  ASSERT_TRUE(removed) << removed.error();

  std::vector<std::string> left;
  // Names are compared sorted, since directory order is unspecified.
  for (const auto& entry : fs::directory_iterator(downloads)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {".download-Shared", ".download-Others", ".download-AFile1", ".download-FiFo12",
                                   "report.pdf"});
  if (can_give_away) expected.push_back(".download-NotMin");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_EQ(read_text(dir / "mine" / "kept.txt"), "kept");
  // A near miss keeps what is in it, not only its name.
  EXPECT_EQ(read_text(downloads / ".download-Ab3xY" / "report.pdf"), "half a download");
  EXPECT_EQ(read_text(downloads / ".download-AFile1"), "a file of that name");
}

TEST(DownloadLeftoversTest, AFolderThatIsNotThereHasNothingToRemoveAndAFileIsAnError) {
  TempDir dir;
  // Nothing at the path counts as nothing to remove, not as an error.
  EXPECT_TRUE(remove_download_leftovers(dir / "Downloads"));
  write_text(dir / "Downloads", "not a folder");
  EXPECT_FALSE(remove_download_leftovers(dir / "Downloads"));
}

}  // namespace
}  // namespace quillmore::framework

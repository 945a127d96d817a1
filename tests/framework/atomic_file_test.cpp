/*
 * Checks two helpers used around atomic writes: the test of whether a name stays one entry of its
 * folder, and the sweep that deletes left-over temporary files beside a target file. The sweep
 * test fills a folder with near misses. Only entries named with a dot, the target's name, ".tmp-"
 * and six letters or digits are removed, and only when they are old, unlocked regular files. The
 * test then checks both the list the sweep returns and what is left on disk.
 */
#include "framework/atomic_file.h"
#include "support/plugins_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace quillmore::framework::plugins {
namespace {

// A name passes only if it is non-empty, is neither "." nor "..", and holds no slash and no NUL
// byte. Leading dots, runs of dots and non-ASCII letters are all accepted.
TEST(PlainFileNameTest, OnlyANameThatStaysOneEntryOfItsFolderIsPlain) {
  struct Case {
    std::string name;
    bool plain;
  };
  // The last case is built with an explicit length of 3, because a plain literal would stop at the
  // NUL byte and test just "a".
  const Case cases[] = {
      {"com.example.testmore", true},
      {".window-state.json", true},
      {"...", true},
      {"ünïcödé name", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"/", false},
      {"../settings.json", false},
      {std::string("a\0b", 3), false},
  };
  // The name is printed in quotes so that a failing empty or odd name is still visible in the
  // message.
  for (const auto& c : cases) EXPECT_EQ(is_plain_file_name(c.name), c.plain) << "\"" << c.name << "\"";
}


// A file last written `age` ago.
void write_aged(const std::filesystem::path& file, std::chrono::seconds age) {
  testing::write_text(file, "half a write");
  // Backdates the modification time so the sweep's age test sees the file as `age` old; the
  // content never matters.
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - age);
}

TEST(StaleTemporaryFilesTest, OnlyUnheldOldFilesOfTheFilesOwnPatternAreRemoved) {
  testing::TempDir dir;
  const auto file = dir / "settings.json";
  // One hour counts as old here. "Fresh1" sits 5 seconds short of kStaleTemporaryAge, so it must
  // survive, which bounds the threshold from both sides.
  const auto old = std::chrono::hours(1);
  testing::write_text(file, "{}");
  write_aged(dir / ".settings.json.tmp-AbC123", old);
  write_aged(dir / ".settings.json.tmp-zz9ZZ9", old);
  write_aged(dir / ".settings.json.tmp-Fresh1", kStaleTemporaryAge - std::chrono::seconds(5));
  write_aged(dir / ".settings.json.tmp-Held01", old);
  // A five-character suffix, a seven-character suffix, a suffix with '-' and '_', and a trailing
  // ".bak" all fall outside the pattern and are kept.
  write_aged(dir / ".settings.json.tmp-AbC12", old);
  write_aged(dir / ".settings.json.tmp-AbC1234", old);
  write_aged(dir / ".settings.json.tmp-Ab-_12", old);
  write_aged(dir / ".settings.json.tmp-AbC123.bak", old);
  // This name lacks the leading dot, and the next one belongs to another file, so both are kept.
  write_aged(dir / "settings.json.tmp-AbC123", old);
  write_aged(dir / ".other.json.tmp-AbC123", old);
  write_aged(dir / "elsewhere", old);
  // A symlink and a directory matching the pattern are kept, and so is the link's target
  // "elsewhere".
  std::filesystem::create_symlink(dir / "elsewhere", dir / ".settings.json.tmp-Link01");
  std::filesystem::create_directory(dir / ".settings.json.tmp-Fold01");
  // A live writer's lock.
  int held = ::open((dir / ".settings.json.tmp-Held01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // The exclusive flock on "Held01" stands for a writer still at work, and it is held across the
  // sweep call.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  auto removed = remove_stale_temporary_files(file);
  ::close(held);
  ASSERT_TRUE(removed.ok()) << removed.error();
  std::vector<std::string> names;
  // The order the sweep returns follows the directory listing, so the names are sorted before
  // comparing.
  for (const auto& path : *removed) names.push_back(path.filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".settings.json.tmp-AbC123", ".settings.json.tmp-zz9ZZ9"}));
  EXPECT_EQ(testing::names_in(dir.path()),
            (std::vector<std::string>{".other.json.tmp-AbC123", ".settings.json.tmp-Ab-_12", ".settings.json.tmp-AbC12",
                                      ".settings.json.tmp-AbC123.bak", ".settings.json.tmp-AbC1234",
                                      ".settings.json.tmp-Fold01", ".settings.json.tmp-Fresh1",
                                      ".settings.json.tmp-Held01", ".settings.json.tmp-Link01", "elsewhere",
                                      "settings.json", "settings.json.tmp-AbC123"}));
}

// The parent "not-yet" does not exist, and that gives a successful empty result rather than an
// error.
TEST(StaleTemporaryFilesTest, AMissingFolderHasNothingToRemove) {
  testing::TempDir dir;
  auto removed = remove_stale_temporary_files(dir / "not-yet" / "settings.json");
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_TRUE(removed->empty());
}

}  // namespace
}  // namespace quillmore::framework::plugins

/*
 * Tests the JSON key-value store: opening it from a file, reading and changing values, and writing
 * them back by an explicit save, by a delayed auto-save, or when the store is destroyed. A
 * ManualClock replaces real time, so each test can hold the auto-save's sleep, move time forward
 * by exact amounts and then call flush to see what was written. The checks cover folder and file
 * permissions, whole-file replacement (seen through inodes), refusal of corrupt or too deeply
 * nested files without touching them, failed saves, concurrent writers, and the plugin's cleanup
 * of stale temporary files.
 */
#include "framework/atomic_file.h"
#include "framework/plugins/store/plugin_store.h"
#include "framework/plugins/store/store.h"
#include "log/log.h"
#include "support/capture_stderr.h"
#include "support/framework_test_support.h"
#include "support/plugins_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace quillmore::framework::plugins {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::inode_of;
using testing::mode_of;
using testing::names_in;
using testing::read_text;
using testing::write_text;

// Sleeps that wait for the test, so that it looks at the file while the auto-save is known to wait.
constexpr auto gated = base::ManualClock::Sleeps::wait_for_advance;

// An open failure becomes a non-fatal test failure carrying the store's error text, and the helper
// returns null, so a caller must assert on the pointer before using it.
std::shared_ptr<KeyValueStore> open_store(const std::filesystem::path& file, base::Clock& clock) {
  auto store = KeyValueStore::open(file, clock);
  EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error());
  return store.ok() ? *store : nullptr;
}

json::Json file_content(const std::filesystem::path& file) {
  // Parsing uses no exceptions, so unreadable content gives a value that fails the comparison
  // instead of throwing out of the test.
  return json::Json::parse(read_text(file), nullptr, false);
}

TEST(KeyValueStoreTest, MissingFileOpensEmptyAndFirstSaveCreatesPrivateFolders) {
  TempDir dir;
  base::ManualClock clock;
  auto file = dir / "app" / "data" / "settings.json";
  auto store = open_store(file, clock);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->get("zoom"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(file));  // opening alone writes nothing

  store->set("zoom", 1.5);
  ASSERT_TRUE(store->save().ok());
  EXPECT_EQ(file_content(file), (json::Json{{"zoom", 1.5}}));
  // Each folder that the first save creates is owner-only, and so is the file itself.
  EXPECT_EQ(mode_of(dir / "app"), 0700u);
  EXPECT_EQ(mode_of(dir / "app" / "data"), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST(KeyValueStoreTest, ValuesSurviveReopening) {
  TempDir dir;
  base::ManualClock clock;
  auto file = dir / "settings.json";
  const json::Json nested = {{"list", {1, "two", nullptr}}, {"deep", {{"x", false}}}};
  {
    auto store = open_store(file, clock);
    // This double needs all 17 significant digits, so any shortened text form would read back as a
    // different value.
    store->set("zoom", 1.2000000000000002);
    store->set("closeHint", true);
    store->set("text", "ünïcödé \"quoted\"\n");
    store->set("nested", nested);
    store->set("gone", 1);
    EXPECT_TRUE(store->remove("gone"));
    EXPECT_FALSE(store->remove("never-there"));
    ASSERT_TRUE(store->save().ok());
  }
  auto store = open_store(file, clock);
  EXPECT_EQ(store->get("zoom"), json::Json(1.2000000000000002));
  EXPECT_EQ(store->get("closeHint"), json::Json(true));
  EXPECT_EQ(store->get("text"), json::Json("ünïcödé \"quoted\"\n"));
  EXPECT_EQ(store->get("nested"), nested);
  EXPECT_EQ(store->get("gone"), std::nullopt);
}

TEST(KeyValueStoreTest, TextThatIsNotUtf8IsStoredWithReplacementsInsteadOfBreakingSaves) {
  TempDir dir;
  base::ManualClock clock;
  auto file = dir / "settings.json";
  auto store = open_store(file, clock);
  // The literal is split in two because "\xffb" would be read as one hex escape that swallows the
  // b.
  store->set("name", std::string("a\xff" "b"));
  store->set("zoom", 2.0);
  ASSERT_TRUE(store->save().ok());
  // The bad byte comes back as the UTF-8 encoding of U+FFFD, and the other key is still written.
  EXPECT_EQ(file_content(file), (json::Json{{"name", "a\xEF\xBF\xBD" "b"}, {"zoom", 2.0}}));
}

TEST(KeyValueStoreTest, ChangeIsWrittenOnItsOwnAfterTheAutoSaveDelay) {
  TempDir dir;
  base::ManualClock clock;
  auto file = dir / "settings.json";
  auto store = open_store(file, clock);
  store->set("closeHint", true);
  store->flush();
  EXPECT_EQ(file_content(file), (json::Json{{"closeHint", true}}));
  // The auto-save slept exactly once, for the full 100ms delay, before it wrote.
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{100ms}));
}

TEST(KeyValueStoreTest, NothingIsWrittenBeforeTheDelayHasPassed) {
  TempDir dir;
  base::ManualClock clock(gated);
  auto file = dir / "settings.json";
  auto store = open_store(file, clock);
  store->set("zoom", 1.1);
  // Waiting until the auto-save is asleep makes sure the following advances count against its
  // sleep rather than happening before it starts.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  // 99ms is one short of the 100ms delay, so the file must not exist yet.
  clock.advance(99ms);
  EXPECT_FALSE(std::filesystem::exists(file));
  clock.advance(1ms);
  store->flush();
  EXPECT_EQ(file_content(file), (json::Json{{"zoom", 1.1}}));
}

TEST(KeyValueStoreTest, BurstOfChangesBecomesOneWriteAfterTheLastChange) {
  TempDir dir;
  base::ManualClock clock(gated);
  auto file = dir / "settings.json";
  auto store = open_store(file, clock);

  store->set("zoom", 1.1);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  // The clock is now at 60ms, so the next two changes restart the delay from this point.
  clock.advance(60ms);
  store->set("zoom", 1.2);
  store->set("closeHint", true);
  clock.advance(40ms);  // the first change's delay is over, the last one's is not
  // At 100ms the first sleep ends, finds that the last change was at 60ms, and sleeps again for
  // the 60ms that remain, until 160ms.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_FALSE(std::filesystem::exists(file));

  // This brings the clock to 160ms, which is exactly 100ms after the last change and ends the
  // second sleep.
  clock.advance(60ms);
  store->flush();
  EXPECT_EQ(file_content(file), (json::Json{{"closeHint", true}, {"zoom", 1.2}}));
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{100ms, 60ms}));
}

TEST(KeyValueStoreTest, ExplicitSaveLeavesTheAutoSaveNothingToWrite) {
  TempDir dir;
  base::ManualClock clock(gated);
  auto file = dir / "settings.json";
  auto store = open_store(file, clock);
  store->set("closeHint", true);
  ASSERT_TRUE(store->save().ok());
  auto written = inode_of(file);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  // The auto-save's delay runs out here, but the explicit save has already written everything it
  // had.
  clock.advance(100ms);
  store->flush();
  // Every write replaces the file by a new one, so an unchanged inode means no second write.
  EXPECT_EQ(inode_of(file), written);
}

TEST(KeyValueStoreTest, WritesReplaceTheFileWholeAndLeaveNoTemporaryFiles) {
  TempDir dir;
  base::ManualClock clock(gated);  // holds the auto-save back until the end, so only the explicit saves write
  auto file = dir / "settings.json";
  auto store = open_store(file, clock);
  store->set("zoom", 1.0);
  ASSERT_TRUE(store->save().ok());
  auto first = inode_of(file);
  store->set("zoom", 1.5);
  ASSERT_TRUE(store->save().ok());
  EXPECT_NE(inode_of(file), first);  // renamed into place, not rewritten in place
  store->set("zoom", 2.0);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(100ms);
  store->flush();
  // Any temporary file created beside the target has been renamed away or removed.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(file_content(file), (json::Json{{"zoom", 2.0}}));
}

TEST(KeyValueStoreTest, DestructorWritesChangesTheAutoSaveHasNotReached) {
  TempDir dir;
  base::ManualClock clock(gated);
  auto file = dir / "settings.json";
  auto store = open_store(file, clock);
  store->set("zoom", 3.0);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  // Time stands still from here on, so the auto-save can never come due: only closing the store
  // can write the change.
  clock.release();
  // Dropping the only reference destroys the store, and the destructor writes the pending change.
  store.reset();
  EXPECT_EQ(file_content(file), (json::Json{{"zoom", 3.0}}));
}

TEST(KeyValueStoreTest, CorruptFileFailsToOpenNamingItAndIsLeftAsItIs) {
  // Each entry is written into a fresh folder, covering bad syntax, an empty file, non-object top
  // levels, bad UTF-8 and trailing text.
  const std::vector<std::string> corrupt = {
      "not json",
      "{\"zoom\": 1.5",              // cut off
      "",                            // empty
      "[1, 2]",                      // JSON, not an object
      "\"text\"",
      "null",
      "{\"name\": \"\xff\"}",        // not UTF-8
      "{\"zoom\": 1.5} trailing",
  };
  for (const auto& content : corrupt) {
    SCOPED_TRACE(content);
    TempDir dir;
    base::ManualClock clock;
    auto file = dir / "settings.json";
    write_text(file, content);
    auto store = KeyValueStore::open(file, clock);
    ASSERT_FALSE(store.ok());
    // The error must contain the full path, so the user can find the bad file.
    EXPECT_NE(store.error().find(file.string()), std::string::npos) << store.error();
    // The file is neither rewritten nor moved aside, and no backup or temporary file appears next
    // to it.
    EXPECT_EQ(read_text(file), content);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
  }
}

// Values are copied by recursive code: a file nested this deep would overflow the stack at every
// start, so it is refused like any unreadable one, unread and untouched.
TEST(KeyValueStoreTest, AFileNestedTooDeeplyIsRefusedWithAWarningAndLeftAsItIs) {
  // 100000 nested arrays go far past the limit.
  const std::string deep = "{\"zoom\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  // 127 arrays inside the outer object make 128 levels, which must still open, so the limit of 128
  // is inclusive.
  const std::string at_the_limit = "{\"zoom\": " + std::string(127, '[') + std::string(127, ']') + "}";
  TempDir dir;
  base::ManualClock clock;
  auto file = dir / "settings.json";
  write_text(file, deep);
  // Logging is set up so that the warning reaches stderr, where the capture reads it.
  log::init("info", "never");
  quillmore::testing::StderrCapture capture;
  auto store = KeyValueStore::open(file, clock);
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error(), "the store file " + file.string() + " is nested deeper than 128 levels; it was left as it is");
  // The warning that is logged carries the same text as the returned error.
  EXPECT_NE(capture.text().find(store.error()), std::string::npos) << capture.text();
  EXPECT_EQ(read_text(file), deep);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});

  write_text(file, at_the_limit);
  auto opened = open_store(file, clock);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->get("zoom").has_value());
}

TEST(KeyValueStoreTest, FolderInPlaceOfTheFileFailsToOpen) {
  TempDir dir;
  base::ManualClock clock;
  // A folder with the file's name cannot be read as a store.
  std::filesystem::create_directory(dir / "settings.json");
  auto store = KeyValueStore::open(dir / "settings.json", clock);
  ASSERT_FALSE(store.ok());
  EXPECT_NE(store.error().find("settings.json"), std::string::npos);
}

TEST(KeyValueStoreTest, FailedSaveIsReportedAndKeepsTheChangesForALaterSave) {
  TempDir dir;
  base::ManualClock clock;
  auto blocker = dir / "data";
  auto file = blocker / "settings.json";
  auto store = open_store(file, clock);
  // A regular file where the parent folder belongs makes the save fail when it tries to create
  // that folder.
  write_text(blocker, "a file where the folder should be");
  store->set("zoom", 1.5);
  auto saved = store->save();
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().find(blocker.string()), std::string::npos) << saved.error();
  // The failed save leaves the in-memory value in place.
  EXPECT_EQ(store->get("zoom"), json::Json(1.5));

  // With the blocking file gone, the same unsaved change is written by the next save.
  std::filesystem::remove(blocker);
  ASSERT_TRUE(store->save().ok());
  EXPECT_EQ(file_content(file), (json::Json{{"zoom", 1.5}}));
}

TEST(KeyValueStoreTest, ConcurrentChangesFromSeveralThreadsAllLand) {
  TempDir dir;
  base::ManualClock clock;
  auto file = dir / "settings.json";
  auto store = open_store(file, clock);
  std::vector<std::thread> writers;
  // 4 threads each set 200 distinct keys, 800 in all, while also reading and saving every 50
  // iterations, so saves overlap with changes from other threads.
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        store->set("k" + std::to_string(t) + "-" + std::to_string(i), i);
        (void)store->get("k0-0");
        if (i % 50 == 0) (void)store->save();
      }
    });
  }
  for (auto& writer : writers) writer.join();
  ASSERT_TRUE(store->save().ok());
  auto content = file_content(file);
  // Every key from every thread is in the final file, and none was lost by an overlapping save.
  EXPECT_EQ(content.size(), 800u);
  EXPECT_EQ(content["k3-199"], 199);
}

TEST(StorePluginTest, OpeningAStoreRemovesTheTemporaryFilesACrashLeftBeside) {
  test::TestApp app([](AppBuilder& b) { b.plugin(std::make_shared<StorePlugin>()); });
  ASSERT_TRUE(app.app) << app.build_error;
  app.run();
  // This is the data folder under the test app's home directory where the test places the store
  // file.
  const auto data = app.home.path() / ".local" / "share" / "com.example.testmore";
  ASSERT_TRUE(create_private_directories(data).ok());
  write_text(data / "settings.json", R"({"zoom":1.25})");
  const auto left = data / ".settings.json.tmp-q7Rx2b";
  write_text(left, R"({"zo)");
  // The leftover is back-dated two hours so that it counts as stale when the store is opened.
  std::filesystem::last_write_time(left, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  // This temporary file belongs to a store with a different name, so opening settings.json must
  // leave it in place.
  const auto other_store = data / ".other.json.tmp-q7Rx2b";
  write_text(other_store, "{}");
  std::filesystem::last_write_time(other_store, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));

  log::init("info", "never");
  quillmore::testing::StderrCapture capture;
  // Opening the store through the plugin is the step that removes the matching stale temporary
  // file and logs its removal.
  auto store = app.handle().plugin<StorePlugin>()->store("settings.json");
  ASSERT_TRUE(store.ok()) << store.error();
  EXPECT_EQ((*store)->get("zoom"), json::Json(1.25));
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(other_store)) << "another store's file is that store's business";
  EXPECT_NE(capture.text().find("removed the stale temporary file " + left.string()), std::string::npos)
      << capture.text();
}

}  // namespace
}  // namespace quillmore::framework::plugins

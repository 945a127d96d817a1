/*
 * Tests the notification trace: trace_line's text for one record, the conversion to epoch
 * milliseconds, and the trace file opened by the first --notify-trace= switch. TraceFileTest gives
 * each test its own folder and fixes the process clock at 1700000000123 ms. It resets the trace
 * file before and after each test, because whether tracing is on is decided once and kept. start()
 * sets the process arguments and captures what tracing_on() logs to standard error. Watchdog lets
 * the FIFO tests end on failed assertions rather than hanging, since a failure there is a thread
 * stuck in open or write.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "json/json.h"
#include "log/log.h"
#include "process/process_args.h"
#include "support/capture_stderr.h"
#include "support/wait_until.h"
#include "trace/record.h"
#include "trace/trace_file.h"

namespace quillmore::trace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Text that does not parse gives a default-constructed Json instead of an error.
json::Json parse(std::string_view text) { return json::parse(text).value_or(json::Json()); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TraceLine, KeysSortedOverTheWholeRecord) {
  EXPECT_EQ(trace_line(7, "shell", "badge", parse(R"({"waiting":2,"needsHuman":1,"count":3})")),
            "{\"count\":3,\"ev\":\"badge\",\"needsHuman\":1,\"src\":\"shell\",\"t\":7,\"waiting\":2}\n");
  // Capital letters sort before small ones.
  EXPECT_EQ(trace_line(1, "page", "x", parse(R"({"a":1,"Z":[1,{"b":null,"a":"é\n"}]})")),
            "{\"Z\":[1,{\"a\":\"é\\n\",\"b\":null}],\"a\":1,\"ev\":\"x\",\"src\":\"page\",\"t\":1}\n");
}

TEST(TraceLine, FixedKeysWinOverDataKeys) {
  EXPECT_EQ(trace_line(123, "shell", "start", parse(R"({"t":5,"src":"page","ev":"other","pid":9})")),
            "{\"ev\":\"start\",\"pid\":9,\"src\":\"shell\",\"t\":123}\n");
}

// The line is put together from its members' texts: whatever the data keys, it must be the whole
// record serialised with its keys in byte order. Keys around and inside the fixed ones, empty,
// escaped, non-ASCII and invalid UTF-8 keys are where a merge goes wrong.
TEST(TraceLine, MatchesTheWholeRecordSerialisedForAwkwardKeys) {
  const char* keys[] = {"",  "E",   "e",  "ev",     "ev0",       "ew", "f",          "s",  "sr", "src",
                        "srd", "t",  "t0", "u",      "a\"b\\c\n", "\x7f", "\xc3\xa9", "\xff", "\x01"};
  // skip runs one past the last index, so the last round keeps every key; each earlier round drops
  // one key and so changes which keys sit next to the fixed ones.
  for (std::size_t skip = 0; skip <= std::size(keys); ++skip) {
    json::Json data = json::Json::object();
    for (std::size_t i = 0; i < std::size(keys); ++i) {
      // Each value carries its index and its own key, so a value attached to the wrong key shows
      // up in the comparison.
      if (i != skip) data[keys[i]] = json::Json{{"n", i}, {"s", std::string("v\xfe") + keys[i]}};
    }
    json::Json record = data;
    // The fixed keys are set after the data, so they replace any data key of the same name, as
    // trace_line does.
    record["t"] = 42;
    record["src"] = "page";
    record["ev"] = "x\"y";
    EXPECT_EQ(trace_line(42, "page", "x\"y", data), json::dump_sorted(record) + "\n") << "without key " << skip;
  }
}

TEST(TraceLine, DataThatIsNotAnObjectAddsNothing) {
  for (const char* data : {"null", "3", "\"text\"", "[1,2]", "true"})
    EXPECT_EQ(trace_line(5, "page", "vis", parse(data)), "{\"ev\":\"vis\",\"src\":\"page\",\"t\":5}\n") << data;
}

TEST(TraceLine, EpochMillis) {
  const system_clock::time_point epoch{};
  EXPECT_EQ(epoch_millis(epoch), 0u);
  // Times before the epoch clamp to 0 instead of wrapping to a huge unsigned value.
  EXPECT_EQ(epoch_millis(epoch - seconds(1)), 0u);
  EXPECT_EQ(epoch_millis(epoch - nanoseconds(1)), 0u);
  // Whole seconds times 1000 plus the nanoseconds' whole milliseconds, truncated.
  EXPECT_EQ(epoch_millis(epoch + duration_cast<system_clock::duration>(seconds(1700000000) + nanoseconds(999999999))),
            1700000000999u);
}

// Runs `rescue` if the test has not dismissed it in time. A regression here is a thread stuck in a
// system call; the rescue unsticks it, so that the test fails on its assertions instead of hanging
// the suite. A passing test dismisses it at once and never waits.
class Watchdog {
 public:
  explicit Watchdog(std::function<void()> rescue)
      : thread_([this, rescue = std::move(rescue)] {
          std::unique_lock lock(mutex_);
          // The predicate returns true once dismissed_ is set, so a dismissed watchdog returns
          // without rescuing; only the guard running out leads to rescue().
          if (wake_.wait_for(lock, quillmore::testing::kWaitGuard, [this] { return dismissed_; })) return;
          lock.unlock();
          rescue();
        }) {}
  ~Watchdog() { dismiss(); }
  void dismiss() {
    {
      std::lock_guard lock(mutex_);
      dismissed_ = true;
    }
    wake_.notify_all();
    // Joining ensures that rescue() has either finished or never run before the test reads what it
    // changes, such as rescue_reader; a second call, as from the destructor, finds nothing to
    // join.
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool dismissed_ = false;
  std::thread thread_;
};

class TraceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps apart the folders of tests in one process, and the pid keeps apart
    // runs going at the same time.
    dir_ = fs::temp_directory_path() / ("quillmore-trace-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Every record written before advance() carries t 1700000000123.
    clock_ = std::make_shared<base::ManualClock>(system_clock::time_point{} + milliseconds(1700000000123));
    base::set_clock(clock_);
    log::init(std::string("info,quillmore=debug"), std::string("never"));
    // Clears the decision a previous test left, so that this test's start() decides afresh.
    reset_trace_file_for_tests();
  }
  void TearDown() override {
    reset_trace_file_for_tests();
    // The process arguments and the clock are global, so they are set back before the next test.
    process::set_process_args({});
    base::set_clock(std::make_shared<base::SystemClock>());
    fs::remove_all(dir_);
  }

  // Starts tracing with these arguments (after the program path) and answers what was logged.
  std::string start(std::vector<std::string> args, bool* on = nullptr) {
    // The arguments are given as a process's, with its program path first.
    args.insert(args.begin(), "/usr/bin/quillmore");
    process::set_process_args(std::move(args));
    return quillmore::testing::stderr_of([&] {
      bool is_on = tracing_on();
      if (on) *on = is_on;
    });
  }

  fs::path dir_;
  std::shared_ptr<base::ManualClock> clock_;
};

TEST_F(TraceFileTest, PathIsTheRestOfTheFirstSwitch) {
  // Everything after the = counts, spaces included, and a later switch is ignored.
  EXPECT_EQ(trace_path_from_args({"prog", "--notify-trace= a b ", "--notify-trace=/x"}), " a b ");
  EXPECT_EQ(trace_path_from_args({"prog", "--notify-trace="}), "");
  // Only the exact lowercase form with = is recognised: a bare switch, a single dash or capitals
  // give no path.
  EXPECT_EQ(trace_path_from_args({"prog", "--notify-trace", "-notify-trace=/x", "--NOTIFY-TRACE=/x"}), std::nullopt);
  EXPECT_EQ(trace_path_from_args({}), std::nullopt);
}

TEST_F(TraceFileTest, WithoutTheSwitchTracingIsOffSilently) {
  bool on = true;
  EXPECT_EQ(start({"--hidden"}, &on), "");
  EXPECT_FALSE(on);
  record_trace("shell", "start", json::Json::object());
  // With tracing off no file is created anywhere in the folder.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(TraceFileTest, OnlyTheFirstSwitchIsUsed) {
  const auto first = dir_ / "first.jsonl", second = dir_ / "second.jsonl";
  bool on = false;
  std::string logged = start({"--notify-trace=" + first.string(), "--notify-trace=" + second.string()}, &on);
  EXPECT_TRUE(on);
  EXPECT_NE(logged.find("notification trace → " + first.string()), std::string::npos) << logged;
  record_trace("shell", "window.focus", parse(R"({"focused":true})"));
  EXPECT_EQ(read_file(first), "{\"ev\":\"window.focus\",\"focused\":true,\"src\":\"shell\",\"t\":1700000000123}\n");
  EXPECT_FALSE(fs::exists(second));
}

TEST_F(TraceFileTest, EmptyPathWarnsAndLeavesTracingOff) {
  bool on = true;
  std::string logged = start({"--notify-trace="}, &on);
  EXPECT_FALSE(on);
  // The empty path is still tried and fails with the system's error, so nothing stands between
  // "open" and the colon.
  EXPECT_NE(logged.find("notification trace: cannot open : No such file or directory"), std::string::npos) << logged;
  // Decided for good: asking again neither opens nor logs anything.
  EXPECT_EQ(quillmore::testing::stderr_of([] { EXPECT_FALSE(tracing_on()); }), "");
}

TEST_F(TraceFileTest, UnopenableFileWarnsWithTheSystemsError) {
  const auto path = dir_ / "missing-folder" / "trace.jsonl";
  bool on = true;
  std::string logged = start({"--notify-trace=" + path.string()}, &on);
  EXPECT_FALSE(on);
  EXPECT_NE(logged.find("notification trace: cannot open " + path.string() + ": No such file or directory"),
            std::string::npos)
      << logged;
}

TEST_F(TraceFileTest, AFifoWithoutAReaderIsATargetThatCannotBeOpened) {
  const auto path = dir_ / "trace.fifo";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  int rescue_reader = -1;
  // Opening a FIFO to write without blocking fails at once (ENXIO) when no one reads; if the code
  // blocks instead, the watchdog opens a reader so that the open returns and the test fails on its
  // expectations.
  Watchdog watchdog([&] { rescue_reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK); });
  bool on = true;
  std::string logged = start({"--notify-trace=" + path.string()}, &on);
  watchdog.dismiss();
  // The rescue reader exists only if the watchdog fired.
  if (rescue_reader >= 0) ::close(rescue_reader);
  EXPECT_FALSE(on);
  EXPECT_NE(logged.find("notification trace: cannot open " + path.string() + ": No such device or address"),
            std::string::npos)
      << logged;
}

TEST_F(TraceFileTest, AFifoReaderThatStopsReadingOrGoesAwayCostsLinesNotTheProcess) {
  const auto path = dir_ / "trace.fifo";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // Opened without blocking, so a reader exists before tracing opens the FIFO to write, and that
  // open succeeds.
  int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  bool on = false;
  start({"--notify-trace=" + path.string()}, &on);
  ASSERT_TRUE(on);
  // Far more than a pipe holds, while nobody reads.
  const std::string filler(1000, 'x');
  std::string drained;
  {
    Watchdog watchdog([&] {
      ::close(reader);
      reader = -1;
    });
    // If a write blocks on the full pipe, the watchdog closes the reader to end it and sets reader
    // to -1 for the assertion below.
    for (int n = 0; n < 300; ++n) record_trace("shell", "load", json::Json{{"n", n}, {"fill", filler}});
  }
  ASSERT_GE(reader, 0) << "the writes blocked";
  char buffer[65536];
  // The reader does not block, so read stops returning data once the pipe is empty and the loop
  // ends.
  for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) drained.append(buffer, std::size_t(got));
  std::istringstream lines(drained);
  int complete = 0;
  // Every line left in the pipe must parse as a whole object: a write cut short by the full pipe
  // must not leave half a record.
  for (std::string line; std::getline(lines, line); ++complete) {
    auto record = json::parse(line);
    ASSERT_TRUE(record && record->is_object()) << line.substr(0, 80);
  }
  EXPECT_GT(complete, 0);
  // Some lines got through and fewer than all 300, which shows that lines were dropped instead of
  // waited on.
  EXPECT_LT(complete, 300);
  // The reader goes away: the next lines are lost and the process lives on.
  ::close(reader);
  record_trace("shell", "window.show", json::Json::object());
  record_trace("shell", "window.hide", json::Json::object());
  // Writing with no reader raises SIGPIPE by default; reaching this line shows the process
  // survived, and tracing is still on.
  EXPECT_TRUE(tracing_on());
}

TEST_F(TraceFileTest, AppendsToAnExistingFile) {
  const auto path = dir_ / "trace.jsonl";
  // std::ofstream truncates, so the file holds just this line before tracing opens it to append.
  std::ofstream(path) << "old line\n";
  start({"--notify-trace=" + path.string()});
  record_trace("shell", "window.show", json::Json::object());
  // Advancing the manual clock by 5 ms gives the second record t 1700000000128.
  clock_->advance(milliseconds(5));
  record_trace("page", "vis", json::Json());
  EXPECT_EQ(read_file(path),
            "old line\n"
            "{\"ev\":\"window.show\",\"src\":\"shell\",\"t\":1700000000123}\n"
            "{\"ev\":\"vis\",\"src\":\"page\",\"t\":1700000000128}\n");
}

TEST_F(TraceFileTest, NewFileIsCreatedReadableAndWritableByAll) {
  const auto path = dir_ / "new.jsonl";
  // With a zero umask the new file's mode is exactly the mode tracing creates it with, which must
  // be 0666; the old mask is restored right after.
  const mode_t old_mask = ::umask(0);
  bool on = false;
  start({"--notify-trace=" + path.string()}, &on);
  ::umask(old_mask);
  ASSERT_TRUE(on);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(TraceFileTest, ClockBefore1970WritesZero) {
  const auto path = dir_ / "trace.jsonl";
  // A day before the epoch gives t 0, and the fixed t still overrides the data's own t of 99.
  clock_->set_wall(system_clock::time_point{} - hours(24));
  start({"--notify-trace=" + path.string()});
  record_trace("shell", "start", parse(R"({"t":99})"));
  EXPECT_EQ(read_file(path), "{\"ev\":\"start\",\"src\":\"shell\",\"t\":0}\n");
}

// The size limit is summed from the members' texts: it must agree with the data's own compact text
// to the byte, for objects of several members and for values that are not objects.
TEST_F(TraceFileTest, RecordWithinALimitAgreesWithTheDataTextToTheByte) {
  const auto path = dir_ / "trace.jsonl";
  const char* cases[] = {R"({})", R"({"a":1})", R"({"b":[1,{"z":null,"a":"\u00e9\n"}],"a":"q\"","t":3,"ev":"e"})",
                         R"([1,2,3])", R"("text")", R"(null)"};
  start({});
  // With tracing off the answer is false even for a record within the limit.
  EXPECT_FALSE(record_trace_within("page", "off", json::Json::object(), 100)) << "nothing is written while tracing is off";
  // Reset so that the next start() decides again, this time with a path.
  reset_trace_file_for_tests();
  start({"--notify-trace=" + path.string()});
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const json::Json data = parse(text);
    // size is the compact sorted text of the data, e.g. 2 for {} and 7 for {"a":1}; a limit one
    // below it must refuse the record, and the exact size must accept it.
    const std::size_t size = json::dump_sorted(data).size();
    EXPECT_FALSE(record_trace_within("page", "over", data, size - 1));
    EXPECT_TRUE(record_trace_within("page", "at", data, size));
  }
  std::ifstream in(path);
  std::vector<std::string> events;
  for (std::string line; std::getline(in, line);) events.push_back(parse(line).value("ev", ""));
  // Only the accepted records appear, one per case, so each refused record wrote no line.
  EXPECT_EQ(events, std::vector<std::string>(std::size(cases), "at"));
}

TEST_F(TraceFileTest, LinesFromManyThreadsNeverInterleave) {
  const auto path = dir_ / "trace.jsonl";
  start({"--notify-trace=" + path.string()});
  const std::string filler(3000, 'x');  // lines longer than a pipe buffer's atomic write
  std::vector<std::thread> threads;
  // 8 threads of 50 lines each give the 400 lines counted below.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int n = 0; n < 50; ++n) record_trace("shell", "load", json::Json{{"thread", i}, {"fill", filler}});
    });
  for (auto& t : threads) t.join();
  std::istringstream lines(read_file(path));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    auto record = json::parse(line);
    ASSERT_TRUE(record && record->is_object()) << line.substr(0, 80);
    // An interleaved write would break a line's JSON or cut its filler, so every line must parse
    // and carry the whole 3000-byte filler.
    EXPECT_EQ(record->at("fill"), filler);
    ++count;
  }
  EXPECT_EQ(count, 400);
}

}  // namespace
}  // namespace quillmore::trace

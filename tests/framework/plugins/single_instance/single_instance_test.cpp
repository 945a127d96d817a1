/*
 * Runs the single-instance plugin through real processes and raw socket traffic. start_child
 * reruns this test binary on one DISABLED_SingleInstanceChild test with a role variable, and the
 * child reports through its exit code or a pipe. Other tests write frames to a primary's Unix
 * socket directly: frame_of builds a four-byte big-endian length followed by a JSON body. They
 * expect one acknowledgement byte, and only for a well-formed launch. Launches collects what
 * reaches a primary's callback, so a test can wait for a count and then compare what arrived.
 */
#include "framework/plugins/single_instance/plugin_single_instance.h"
#include "framework/plugins/single_instance/single_instance.h"
#include "support/framework_test_support.h"
#include "support/plugins_test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <map>

// Passed, with extra variables appended, as the environment of each child that start_child starts.
extern char** environ;

namespace quillmore::framework::plugins {
namespace {

using namespace std::chrono_literals;
using quillmore::testing::kWaitGuard;
using testing::TempDir;
using testing::mode_of;
using testing::write_text;

constexpr const char* app_id = "quillmore";
// How a test process tells the copy of itself it starts which part to play.
constexpr const char* role_variable = "QUILLMORE_PLUGINS_CHILD_ROLE";
// These name the runtime folder, a pipe descriptor number and the number of racers, each handed to
// children as text.
constexpr const char* folder_variable = "QUILLMORE_PLUGINS_RUNTIME_DIR";
constexpr const char* fd_variable = "QUILLMORE_PLUGINS_FD";
constexpr const char* count_variable = "QUILLMORE_PLUGINS_COUNT";

// What a child's second launch hands over: awkward on purpose.
const std::vector<std::string> second_launch_args = {
    "/usr/bin/quillmore", "--test-badge=2,3", "quillmore://inbox", "two words", "ünïcödé", "", "a\"b\\c", "%u"};

// Exit codes of the child roles.
constexpr int handed_over_exit = 0;
// Each role ends with _exit and one of these codes. start_child uses 127 for a failed chdir or
// execve, and wait_exit_code reports -1000 or a negative signal, so none of these collide.
constexpr int primary_exit = 10;
constexpr int timed_out_exit = 11;
constexpr int error_exit = 20;

// Starts this test program again, running only `test` with the given variables set, in `cwd`.
pid_t start_child(const std::string& test, const std::map<std::string, std::string>& variables,
                  const std::filesystem::path& cwd) {
  // The child gets the whole current environment with the role variables appended after it.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  for (const auto& [name, value] : variables) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=" + test;
  // /proc/self/exe reruns the same binary. The extra flag is needed because the child tests are
  // disabled, and the filter alone would not run them.
  char exe[] = "/proc/self/exe";
  char disabled[] = "--gtest_also_run_disabled_tests";
  std::vector<char*> argv = {exe, filter.data(), disabled, nullptr};
  // O_CLOEXEC closes this descriptor at execve, leaving only the stdout copy that dup2 makes. If
  // /dev/null cannot be opened, the child's report goes to the test's own output.
  int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

  pid_t pid = ::fork();
  if (pid == 0) {
    if (devnull >= 0) ::dup2(devnull, STDOUT_FILENO);  // keep the child's test report out of ours
    // The child changes folder before execve, so the launch sees cwd as its working folder.
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execve(exe, argv.data(), envp.data());
    ::_exit(127);
  }
  if (devnull >= 0) ::close(devnull);
  return pid;
}

int wait_exit_code(pid_t pid) {
  int status = 0;
  // Returns -1000 when waitpid fails. A killed child gives the negative signal number, so SIGKILL
  // reads as -9.
  if (::waitpid(pid, &status, 0) != pid) return -1000;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -WTERMSIG(status);
}

// An unset variable reads as empty, so playing() is false outside a child.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Both ends stay -1 if pipe fails. Each close resets its end to -1, so closing twice does nothing.
// The descriptors are not close-on-exec, so children inherit both ends.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Collects the later launches that reach a primary.
struct Launches {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<SecondLaunch> received;

  // The callback may run on the primary's own thread; it stores each launch under the mutex and
  // wakes any waiter.
  std::function<void(SecondLaunch)> callback() {
    return [this](SecondLaunch launch) {
      std::lock_guard lock(mutex);
      received.push_back(std::move(launch));
      arrived.notify_all();
    };
  }
  // The guard is a bound on the wait, not a delay: it only runs out when a launch never arrives.
  bool wait_for(size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, kWaitGuard, [&] { return received.size() >= count; });
  }
  // The copy is taken under the lock, so a later arrival cannot change it while it is read.
  std::vector<SecondLaunch> snapshot() {
    std::lock_guard lock(mutex);
    return received;
  }
};

// chmod sets 0700 whatever the umask is, which is the mode the primary requires of its folder.
std::filesystem::path private_folder(const TempDir& dir) {
  auto folder = dir / "runtime";
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0700);
  return folder;
}

std::unique_ptr<SingleInstance> become_primary(const std::filesystem::path& folder, Launches& launches) {
  // A first acquire in the folder must become primary. On failure nullptr comes back and the
  // expectation names the error.
  auto acquired = SingleInstance::acquire(app_id, folder, {"/usr/bin/quillmore"}, "/", launches.callback());
  EXPECT_TRUE(acquired.ok()) << (acquired.ok() ? "" : acquired.error());
  if (!acquired.ok()) return nullptr;
  EXPECT_FALSE(acquired->handed_over());
  return std::move(acquired->primary);
}

// A primary in a private folder of the test's own, recording the launches handed to it.
class SingleInstancePrimaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    primary = become_primary(folder, launches);
    ASSERT_TRUE(primary);
  }

  // Members initialise in declaration order, which this order needs: folder is made from dir, and
  // path from folder.
  TempDir dir;
  std::filesystem::path folder = private_folder(dir);
  std::filesystem::path path = SingleInstance::socket_path(folder, app_id);
  Launches launches;
  std::unique_ptr<SingleInstance> primary;
};

// ---- The parts a child process plays --------------------------------------------------------

bool playing(const char* role) { return variable(role_variable) == role; }
// The roles a child process plays; disabled, so that only the tests that start them run them.
constexpr const char* not_a_child = "runs only as a process started by another test";

// A later launch: hands its arguments over and ends with the status the shell would end with.
TEST(DISABLED_SingleInstanceChild, SecondLaunch) {
  // Skips unless started with this role, so running the disabled tests by hand does nothing.
  if (!playing("second")) GTEST_SKIP() << not_a_child;
  // The working folder comes from the chdir that start_child made.
  auto acquired = SingleInstance::acquire(app_id, variable(folder_variable), second_launch_args,
                                          std::filesystem::current_path().string(), [](SecondLaunch) {});
  if (!acquired.ok()) {
    std::fprintf(stderr, "acquire failed: %s\n", acquired.error().c_str());
    ::_exit(error_exit);
  }
  ::_exit(acquired->handed_over() ? handed_over_exit : primary_exit);
}

// A primary that reports on the descriptor it was given and then waits to be killed.
TEST(DISABLED_SingleInstanceChild, PrimaryUntilKilled) {
  if (!playing("primary")) GTEST_SKIP() << not_a_child;
  // Ends with error_exit unless it became primary.
  auto acquired = SingleInstance::acquire(app_id, variable(folder_variable), {}, "/", [](SecondLaunch) {});
  if (!acquired.ok() || acquired->handed_over()) ::_exit(error_exit);
  int fd = std::stoi(variable(fd_variable));
  char ready = 'R';
  if (::write(fd, &ready, 1) != 1) ::_exit(error_exit);
  // pause keeps the process, and with it the socket, alive until the test sends SIGKILL.
  for (;;) ::pause();
}

// One of several launches started at the same moment. The one that becomes primary waits for
// all the others to hand over.
TEST(DISABLED_SingleInstanceChild, Racer) {
  if (!playing("racer")) GTEST_SKIP() << not_a_child;
  int fd = std::stoi(variable(fd_variable));
  char byte;
  // Blocks until every write end of the pipe is closed, so all racers call acquire together.
  while (::read(fd, &byte, 1) > 0) {
  }  // the start signal is the end of the pipe
  Launches launches;
  auto acquired = SingleInstance::acquire(app_id, variable(folder_variable), {"racer"}, "/", launches.callback());
  if (!acquired.ok()) {
    std::fprintf(stderr, "acquire failed: %s\n", acquired.error().c_str());
    ::_exit(error_exit);
  }
  if (acquired->handed_over()) ::_exit(handed_over_exit);
  // With 8 racers the primary waits for 7 hand-overs, and exits with timed_out_exit if fewer
  // arrive within the guard.
  size_t others = std::stoul(variable(count_variable)) - 1;
  ::_exit(launches.wait_for(others) ? primary_exit : timed_out_exit);
}

// ---- Two real processes ----------------------------------------------------------------------

TEST_F(SingleInstancePrimaryTest, SecondLaunchHandsItsArgumentsAndFolderToThePrimaryAndEndsWithZero) {
  // The folder name has a space and quotes; the launch must send it unchanged as its working
  // folder.
  auto cwd = dir / "work folder 'x'";
  std::filesystem::create_directory(cwd);
  pid_t child = start_child("DISABLED_SingleInstanceChild.SecondLaunch",
                            {{role_variable, "second"}, {folder_variable, folder.string()}}, cwd);
  EXPECT_EQ(wait_exit_code(child), handed_over_exit);
  ASSERT_TRUE(launches.wait_for(1));
  auto received = launches.snapshot();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args, second_launch_args);
  // The child reports the path from getcwd, which has symlinks resolved, so it is compared with
  // canonical(cwd).
  EXPECT_EQ(received[0].cwd, std::filesystem::canonical(cwd).string());
}

TEST(SingleInstanceTest, SocketOfAKilledPrimaryIsTakenOver) {
  TempDir dir;
  auto folder = private_folder(dir);
  Pipe ready;
  pid_t child = start_child("DISABLED_SingleInstanceChild.PrimaryUntilKilled",
                            {{role_variable, "primary"}, {folder_variable, folder.string()},
                             {fd_variable, std::to_string(ready.write)}},
                            dir.path());
  // Closing the test's write end leaves the child as its only holder. If the child dies before
  // writing, read returns 0 instead of hanging.
  ready.close_write();
  char byte = 0;
  ASSERT_EQ(::read(ready.read, &byte, 1), 1) << "the first process did not become primary";
  ::kill(child, SIGKILL);
  EXPECT_EQ(wait_exit_code(child), -SIGKILL);
  ASSERT_TRUE(std::filesystem::exists(SingleInstance::socket_path(folder, app_id)));

  Launches launches;
  auto primary = become_primary(folder, launches);
  ASSERT_TRUE(primary);
  // And it serves: a later launch reaches it.
  auto later = SingleInstance::acquire(app_id, folder, {"later"}, "/tmp", [](SecondLaunch) {});
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_TRUE(later->handed_over());
  ASSERT_TRUE(launches.wait_for(1));
  EXPECT_EQ(launches.snapshot()[0], (SecondLaunch{{"later"}, "/tmp"}));
}

// Twenty rounds of eight children started together; each round must end with seven hand-overs and
// one primary.
TEST(SingleInstanceTest, LaunchesRacingEndWithExactlyOnePrimary) {
  constexpr int racers = 8;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    auto folder = private_folder(dir);
    Pipe start;
    ::fcntl(start.write, F_SETFD, FD_CLOEXEC);  // only the test may hold the end that starts the race
    std::vector<pid_t> children;
    for (int i = 0; i < racers; ++i) {
      children.push_back(start_child("DISABLED_SingleInstanceChild.Racer",
                                     {{role_variable, "racer"}, {folder_variable, folder.string()},
                                      {fd_variable, std::to_string(start.read)}, {count_variable, std::to_string(racers)}},
                                     dir.path()));
    }
    start.close_write();  // all go at once
    std::map<int, int> exits;
    // Exit codes are counted, so a round with two primaries or any error shows up as a different
    // map.
    for (pid_t child : children) ++exits[wait_exit_code(child)];
    EXPECT_EQ(exits, (std::map<int, int>{{handed_over_exit, racers - 1}, {primary_exit, 1}}));
  }
}

// ---- Leftovers, folders and messages -----------------------------------------------------------

TEST(SingleInstanceTest, LeftoverSocketPathNobodyListensOnIsTakenOver) {
  // Leaves one of two things at the socket path: a plain file, or a socket file whose listener is
  // gone, so that connecting to it fails.
  const std::vector<std::pair<std::string, std::function<void(const std::filesystem::path&)>>> leftovers = {
      {"plain file", [](const std::filesystem::path& path) { write_text(path, "left behind"); }},
      {"socket bound and closed",
       [](const std::filesystem::path& path) {
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strcpy(address.sun_path, path.c_str());
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       }},
  };
  for (const auto& [name, leave] : leftovers) {
    SCOPED_TRACE(name);
    TempDir dir;
    auto folder = private_folder(dir);
    auto path = SingleInstance::socket_path(folder, app_id);
    leave(path);
    // symlink_status checks that the path itself exists, whatever kind of file it is.
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    Launches launches;
    auto primary = become_primary(folder, launches);
    ASSERT_TRUE(primary);
    EXPECT_TRUE(std::filesystem::is_socket(path));
    // Destroying the primary removes the socket file.
    primary.reset();
    EXPECT_FALSE(std::filesystem::exists(path)) << "the primary leaves no socket behind";
  }
}

TEST(SingleInstanceTest, MissingFolderIsCreatedPrivate) {
  TempDir dir;
  // Neither folder exists yet; acquire creates them, the last one with mode 0700.
  auto folder = dir / "run" / "quillmore";
  Launches launches;
  auto primary = become_primary(folder, launches);
  ASSERT_TRUE(primary);
  EXPECT_EQ(mode_of(folder), 0700u);
}

TEST(SingleInstanceTest, FolderOthersCanReachIsRefused) {
  struct Case {
    std::string name;
    std::function<std::filesystem::path(const TempDir&)> make;
  };
  // Any group or other permission bit is refused. So is a symbolic link, even to a private folder,
  // and a file in place of a folder.
  const std::vector<Case> cases = {
      {"mode 0755", [](const TempDir& dir) { auto f = private_folder(dir); ::chmod(f.c_str(), 0755); return f; }},
      {"mode 0710", [](const TempDir& dir) { auto f = private_folder(dir); ::chmod(f.c_str(), 0710); return f; }},
      {"mode 0702", [](const TempDir& dir) { auto f = private_folder(dir); ::chmod(f.c_str(), 0702); return f; }},
      {"symbolic link to a private folder",
       [](const TempDir& dir) {
         auto target = private_folder(dir);
         auto link = dir / "link";
         std::filesystem::create_directory_symlink(target, link);
         return link;
       }},
      {"plain file", [](const TempDir& dir) { write_text(dir / "file", ""); return dir / "file"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto folder = c.make(dir);
    auto acquired = SingleInstance::acquire(app_id, folder, {}, "/", [](SecondLaunch) {});
    ASSERT_FALSE(acquired.ok());
    // The error names the folder, and no socket file is made inside it.
    EXPECT_NE(acquired.error().find(folder.string()), std::string::npos) << acquired.error();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(SingleInstance::socket_path(folder, app_id))));
  }
}

TEST(SingleInstanceTest, FolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  TempDir dir;
  auto folder = private_folder(dir);
  // Gives the folder uid and gid 65534, the same ids the nobody helper uses; chown needs root for
  // this.
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  auto acquired = SingleInstance::acquire(app_id, folder, {}, "/", [](SecondLaunch) {});
  ASSERT_FALSE(acquired.ok());
  EXPECT_NE(acquired.error().find("another user"), std::string::npos) << acquired.error();
}

int connect_to(const std::filesystem::path& path) {
  // Returns -1 when nothing listens, as with a leftover path.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string frame_of(const std::string& body) {
  // The length goes first in four bytes, most significant first, then the body; the 8-byte body
  // "not json" gets the header 0, 0, 0, 8.
  auto size = static_cast<uint32_t>(body.size());
  std::string frame = {static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                       static_cast<char>(size)};
  return frame + body;
}

// Sends `bytes`, ends the sending side and answers what came back before the primary hung up.
std::string send_and_read_reply(const std::filesystem::path& path, const std::string& bytes) {
  // "no connection" can equal neither an empty reply nor the ack, so a failed connect fails the
  // caller's check.
  int fd = connect_to(path);
  if (fd < 0) return "no connection";
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[64];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return answer;
}

TEST_F(SingleInstancePrimaryTest, MalformedMessagesAreDroppedAndThePrimaryKeepsServing) {
  // Read as frame_of lays it out, the header "\x00\x20\x00\x01" claims 0x200001 bytes, which is
  // 2,097,153, while two are sent. The next header claims 64 bytes and sends 21.
  const std::vector<std::pair<std::string, std::string>> malformed = {
      {"nothing at all", ""},
      {"cut-off header", std::string("\0\0", 2)},
      {"zero length", std::string("\0\0\0\0", 4)},
      {"beyond the size limit", std::string("\x00\x20\x00\x01", 4) + "{}"},
      {"length longer than the body", std::string("\0\0\0\x40", 4) + "{\"args\":[],\"cwd\":\"/\"}"},
      {"not JSON", frame_of("not json")},
      {"not an object", frame_of("[\"a\"]")},
      {"argument not a text", frame_of(R"({"args":[1],"cwd":"/"})")},
      {"no working folder", frame_of(R"({"args":["a"]})")},
      {"no arguments", frame_of(R"({"cwd":"/"})")},
  };
  for (const auto& [name, bytes] : malformed) {
    SCOPED_TRACE(name);
    // A dropped message gets no reply: the primary closes without sending the ack byte.
    EXPECT_EQ(send_and_read_reply(path, bytes), "") << "a malformed message must not be acknowledged";
  }
  // A well-formed frame sent right after gets exactly one ack byte, so the primary kept serving.
  EXPECT_EQ(send_and_read_reply(path, frame_of(R"({"args":["ok"],"cwd":"/w"})")), std::string(1, second_launch_ack));

  auto later = SingleInstance::acquire(app_id, folder, {"later"}, "/tmp", [](SecondLaunch) {});
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_TRUE(later->handed_over());
  ASSERT_TRUE(launches.wait_for(2));
  // Only the two good launches arrived, so no malformed message reached the callback.
  EXPECT_EQ(launches.snapshot(), (std::vector<SecondLaunch>{{{"ok"}, "/w"}, {{"later"}, "/tmp"}}));
}

TEST_F(SingleInstancePrimaryTest, LargeArgumentListIsHandedOverWhole) {
  // About 1.2 MB, in arguments as long as the system lets one be.
  std::vector<std::string> args = {"/usr/bin/quillmore"};
  // Ten arguments of 120 KiB each, 1,228,800 bytes in all, each filled with its own letter from a
  // to j.
  for (int i = 0; i < 10; ++i) args.push_back(std::string(120 * 1024, static_cast<char>('a' + i)));
  auto later = SingleInstance::acquire(app_id, folder, args, "/w", [](SecondLaunch) {});
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_TRUE(later->handed_over()) << later->not_handed_over.value_or("became a second primary");
  ASSERT_TRUE(launches.wait_for(1));
  // EXPECT_TRUE over == keeps a failure from printing both lists of megabytes.
  EXPECT_TRUE(launches.snapshot()[0] == (SecondLaunch{args, "/w"})) << "the arguments arrived changed";
}

TEST(SingleInstanceTest, LaunchBeyondTheLimitIsNotHandedOverYetNeverBecomesASecondPrimary) {
  TempDir dir;
  auto folder = private_folder(dir);
  // A single argument of max_second_launch_body bytes makes the body, with its JSON around it,
  // longer than the limit.
  const std::vector<std::string> oversized = {std::string(max_second_launch_body, 'a')};
  Launches launches;
  // A first launch sends nothing, so the size does not stop it from becoming primary.
  auto first = SingleInstance::acquire(app_id, folder, oversized, "/", launches.callback());
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first->primary) << "a first launch does not hand anything over, whatever its size";

  auto later = SingleInstance::acquire(app_id, folder, oversized, "/", [](SecondLaunch) {});
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_FALSE(later->primary);
  EXPECT_FALSE(later->handed_over());
  // The refusal reason must mention "too large".
  EXPECT_NE(later->not_handed_over.value_or("").find("too large"), std::string::npos)
      << later->not_handed_over.value_or("");
  // The primary still serves, and the refused launch never reached it.
  auto normal = SingleInstance::acquire(app_id, folder, {"normal"}, "/", [](SecondLaunch) {});
  ASSERT_TRUE(normal.ok() && normal->handed_over());
  ASSERT_TRUE(launches.wait_for(1));
  // Only normal arrived, so the oversized launch delivered nothing to the callback.
  EXPECT_EQ(launches.snapshot(), (std::vector<SecondLaunch>{{{"normal"}, "/"}}));
}

// Waits for the primary to close the connection; false when it is still open after the guard.
bool closed_by_peer(int fd) {
  pollfd ready{fd, POLLIN, 0};
  // Polls up to the guard. A readable socket means a close, a reset or data; recv tells them apart
  // without blocking, and only a close or a reset counts.
  if (::poll(&ready, 1, static_cast<int>(kWaitGuard.count())) != 1) return false;
  char byte;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Connections that send nothing, half a header, or a header and no body.
std::vector<int> connect_idle(const std::filesystem::path& path) {
  // Sends nothing, then two of the four header bytes, then a full header claiming 16 bytes with no
  // body.
  const std::vector<std::string> stalled = {"", std::string("\0\0", 2), std::string("\0\0\0\x10", 4)};
  std::vector<int> idle;
  for (const auto& bytes : stalled) {
    idle.push_back(connect_to(path));
    EXPECT_GE(idle.back(), 0);
    // A primary with a short limit may have dropped the connection already.
    const ssize_t sent = ::send(idle.back(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // The send above uses MSG_NOSIGNAL, so a connection the primary already dropped fails with
    // EPIPE instead of raising SIGPIPE.
    EXPECT_TRUE(sent == static_cast<ssize_t>(bytes.size()) || errno == EPIPE || errno == ECONNRESET) << sent;
  }
  return idle;
}

// The primary keeps the real limit here: read one after the other, the idle connections would
// keep the later launch waiting longer than its own limit.
TEST_F(SingleInstancePrimaryTest, IdleConnectionsDoNotHoldUpALaunch) {
  const auto idle = connect_idle(path);
  auto later = SingleInstance::acquire(app_id, folder, {"later"}, "/", [](SecondLaunch) {});
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_TRUE(later->handed_over()) << later->not_handed_over.value_or("became a second primary");
  ASSERT_TRUE(launches.wait_for(1));
  EXPECT_EQ(launches.snapshot(), (std::vector<SecondLaunch>{{{"later"}, "/"}}));
  // Closed only at the end, so the idle connections stay open for the whole launch.
  for (int fd : idle) ::close(fd);
}

TEST(SingleInstanceTest, IdleConnectionsAreDroppedAtTheHandOverLimit) {
  TempDir dir;
  auto folder = private_folder(dir);
  Launches launches;
  // The last argument sets the hand-over limit to 100 ms, so each idle connection should be closed
  // well within the guard.
  auto primary = SingleInstance::acquire(app_id, folder, {"/usr/bin/quillmore"}, "/", launches.callback(), 100ms);
  ASSERT_TRUE(primary.ok() && primary->primary);
  for (int fd : connect_idle(SingleInstance::socket_path(folder, app_id))) {
    EXPECT_TRUE(closed_by_peer(fd)) << "an idle connection stays open";
    ::close(fd);
  }
}

// Serves the socket as an instance that accepts connections and drops every launch (an instance
// that cannot read the message, for one), until `connections` were dropped.
std::thread serve_by_dropping(const std::filesystem::path& path, int connections) {
  // The socket is bound here, before the thread starts, so a launch started right after finds a
  // listener.
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(listener, 4), 0);
  return std::thread([listener, connections] {
    // Accepts up to `connections` connections; if none comes within the guard, the loop ends
    // early.
    for (int served = 0; served < connections; ++served) {
      pollfd ready{listener, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(kWaitGuard.count())) != 1) break;  // the launch never came
      int connection = ::accept(listener, nullptr, nullptr);
      // Reads a header's worth of bytes and closes without sending the ack byte.
      char header[second_launch_header_size];
      (void)::recv(connection, header, sizeof header, MSG_WAITALL);
      ::close(connection);
    }
    ::close(listener);
  });
}

TEST(SingleInstanceTest, InstanceThatDoesNotTakeTheLaunchKeepsItFromBecomingASecondPrimary) {
  TempDir dir;
  auto folder = private_folder(dir);
  auto path = SingleInstance::socket_path(folder, app_id);
  // Nothing else holds the socket; only the dropping listener serves it.
  auto dropping = serve_by_dropping(path, 3);
  auto later = SingleInstance::acquire(app_id, folder, {"later"}, "/", [](SecondLaunch) {});
  // Joined before the checks, so the listener has closed by then.
  dropping.join();
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_FALSE(later->primary);
  EXPECT_FALSE(later->handed_over());
  // The launch neither hands over nor becomes primary, and not_handed_over carries the reason.
  EXPECT_TRUE(later->not_handed_over);
}

// ---- Another user on the other end -------------------------------------------------------------

// In a forked child: becomes user nobody but keeps the power to pass folder permissions, so that
// it can reach the socket that only the test's own user could reach otherwise.
bool become_nobody_keeping_file_access() {
  // Keep-caps keeps the permitted capabilities across the uid change from root. Groups and gid are
  // dropped first, since after setresuid the process could no longer change them.
  if (::prctl(PR_SET_KEEPCAPS, 1) != 0) return false;
  if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
    return false;
  }
  // setresuid cleared the effective set, so capset restores CAP_DAC_OVERRIDE as permitted and
  // effective. It fits in the first of the two 32-bit words that version 3 uses.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  data[0].permitted = data[0].effective = 1u << CAP_DAC_OVERRIDE;
  return ::syscall(SYS_capset, &header, data) == 0;
}

TEST_F(SingleInstancePrimaryTest, ConnectionFromAnotherUserIsDropped) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string frame = frame_of(R"({"args":["from nobody"],"cwd":"/"})");

  // The child exits with 2 when setup failed, 3 with no connection, 1 when acknowledged and 0 when
  // dropped; only 0 passes.
  pid_t child = ::fork();
  if (child == 0) {
    if (!become_nobody_keeping_file_access()) ::_exit(2);
    int fd = connect_to(path);
    if (fd < 0) ::_exit(3);
    ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    char answer = 0;
    bool acknowledged = ::recv(fd, &answer, 1, 0) == 1 && answer == second_launch_ack;
    ::_exit(acknowledged ? 1 : 0);
  }
  EXPECT_EQ(wait_exit_code(child), 0);

  // A same-user launch is still served, and the list holds only it, so the other user's launch
  // never reached the callback.
  auto later = SingleInstance::acquire(app_id, folder, {"same user"}, "/", [](SecondLaunch) {});
  ASSERT_TRUE(later.ok()) << later.error();
  ASSERT_TRUE(launches.wait_for(1));
  EXPECT_EQ(launches.snapshot(), (std::vector<SecondLaunch>{{{"same user"}, "/"}}));
}

TEST(SingleInstanceTest, SocketServedByAnotherUserGetsNoArguments) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  auto folder = private_folder(dir);
  auto path = SingleInstance::socket_path(folder, app_id);
  Pipe ready, done;
  pid_t child = ::fork();
  if (child == 0) {
    // Each side closes the ends it does not use, so end of file on done comes only when the test
    // closes its write end.
    ready.close_read();
    done.close_write();
    if (!become_nobody_keeping_file_access()) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    // The listener, owned by uid 65534, waits at the path a launch will try.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) ::_exit(3);
    char byte = 'R';
    if (::write(ready.write, &byte, 1) != 1) ::_exit(4);
    int connection = ::accept(fd, nullptr, nullptr);
    // Whatever a launch sent before hanging up: nothing is the right answer.
    char buffer[256];
    // got is 0 only if the launch closed without sending any bytes.
    ssize_t got = connection >= 0 ? ::recv(connection, buffer, sizeof buffer, 0) : -1;
    // Waits for the test to close done, so the listener lives until acquire has returned.
    while (::read(done.read, &byte, 1) > 0) {
    }
    ::_exit(got == 0 ? 0 : 5);
  }
  ready.close_write();
  done.close_read();
  char byte = 0;
  ASSERT_EQ(::read(ready.read, &byte, 1), 1) << "the other user's listener did not start";

  auto acquired = SingleInstance::acquire(app_id, folder, {"secret"}, "/", [](SecondLaunch) {});
  ASSERT_TRUE(acquired.ok()) << acquired.error();
  EXPECT_FALSE(acquired->primary) << "a launch must not run beside the socket's owner either";
  // The reason the launch was not handed over must mention 65534.
  EXPECT_NE(acquired->not_handed_over.value_or("").find("65534"), std::string::npos)
      << acquired->not_handed_over.value_or("");
  done.close_write();
  EXPECT_EQ(wait_exit_code(child), 0) << "the other user's listener received bytes";
}

// ---- The plugin ---------------------------------------------------------------------------------

TEST(SingleInstancePluginTest, LaunchTheRunningInstanceDoesNotTakeEndsWithStatusOne) {
  TempDir home;
  auto runtime = private_folder(home);
  // The socket name comes from the test context's identifier and the folder from XDG_RUNTIME_DIR,
  // so the plugin meets the dropping listener at build time.
  auto dropping = serve_by_dropping(SingleInstance::socket_path(runtime, test::test_context().config.identifier), 3);
  headless::Driver driver;
  auto built = AppBuilder()
                   .args({"testmore"})
                   .environment(test::env_of({{"HOME", home.path().string()}, {"XDG_RUNTIME_DIR", runtime.string()}}))
                   .plugin(std::make_shared<SingleInstancePlugin>(nullptr))
                   .build(driver.backend(), test::test_context());
  dropping.join();
  // The build fails, and the driver records a process end code of 1.
  EXPECT_FALSE(built.ok());
  EXPECT_EQ(driver.process_end_code(), 1);
}

}  // namespace
}  // namespace quillmore::framework::plugins

/*
 * Checks how autostart entries are built and kept. desktop_exec_line turns a program and its
 * arguments into an Exec value, quoting and escaping each one and refusing what cannot be written
 * exactly. Autostart writes, reads and removes the entry file in a given folder. The last test
 * runs the entry through the desktop's gio launcher, which starts a script that writes back the
 * arguments it received.
 */
#include "framework/plugins/autostart/autostart.h"
#include "support/plugins_test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

// environ is handed to posix_spawn, so the launcher inherits the test's environment.
extern char** environ;

namespace quillmore::framework::plugins {
namespace {

using testing::TempDir;
using testing::mode_of;
using testing::read_text;
using testing::write_text;

struct ExecCase {
  std::string program;
  std::vector<std::string> args;
  std::string expected;
};

TEST(AutostartTest, ExecLineQuotesEveryArgumentSoItSurvivesUnchanged) {
  const std::vector<ExecCase> cases = {
      {"/usr/bin/quillmore", {"--hidden"}, "/usr/bin/quillmore --hidden"},
      {"/opt/My App/quillmore", {"--hidden"}, R"("/opt/My App/quillmore" --hidden)"},
      // Inside quotes ", `, $ and \ take a backslash; then every \ is doubled for the string type.
      {"/opt/a\"b$c`d\\e/q", {}, R"("/opt/a\\"b\\$c\\`d\\\\e/q")"},
      // "%" would start a field code, quoted or not.
      {"/opt/100%/q", {"%u", "50%"}, "/opt/100%%/q %%u 50%%"},
      {"/q", {"100% \"$HOME\""}, R"(/q "100%% \\"\\$HOME\\"")"},
      // An empty argument would vanish unquoted; reserved characters are quoted.
      {"/q", {"", "a=b", "it's", "~", "#x", "(x)", "a;b", "a&b", "a|b", "a<b>", "*", "?"},
       R"x(/q "" "a=b" "it's" "~" "#x" "(x)" "a;b" "a&b" "a|b" "a<b>" "*" "?")x"},
      // Line breaks and tabs are quoted and then spelt as string escapes, keeping the entry one line.
      {"/q", {"two\nlines", "tab\there"}, R"(/q "two\nlines" "tab\there")"},
      {"/opt/ünï/q", {"ö"}, "/opt/ünï/q ö"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    // Each case's program and arguments must come out as exactly the expected text.
    auto line = desktop_exec_line(c.program, c.args);
    ASSERT_TRUE(line.ok()) << line.error();
    EXPECT_EQ(*line, c.expected);
  }
}

// A relative program is refused, and so are the bytes 0x01 and 0x7f, an embedded NUL, and invalid
// UTF-8 in either a program or an argument.
TEST(AutostartTest, ExecLineRefusesWhatAnEntryCannotSayExactly) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> refused = {
      {"quillmore", {}},              // would be looked up in PATH
      {"/q", {std::string("a\x01" "b")}},
      {"/q", {std::string("a\x7f")}},
      {"/q", {std::string("a\0b", 3)}},
      {"/q", {"\xff"}},                // not UTF-8
      {"/opt/\xc3/q", {}},
  };
  for (const auto& [program, args] : refused) {
    SCOPED_TRACE(program);
    EXPECT_FALSE(desktop_exec_line(program, args).ok());
  }
}

TEST(AutostartTest, EnableWritesTheEntryAndDisableRemovesIt) {
  TempDir dir;
  auto folder = dir / "config" / "autostart";
  // The entry file takes the app id plus ".desktop", inside the folder given.
  Autostart autostart(folder, "quillmore", "Quillmore", "/opt/Quillmore/quillmore", {"--hidden"});
  EXPECT_EQ(autostart.entry_path(), folder / "quillmore.desktop");

  auto enabled = autostart.is_enabled();
  ASSERT_TRUE(enabled.ok());
  EXPECT_FALSE(*enabled);

  // enable creates the missing config and autostart folders with mode 0700 and writes the fixed
  // set of keys shown.
  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_EQ(read_text(autostart.entry_path()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Quillmore\n"
            "Exec=/opt/Quillmore/quillmore --hidden\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(mode_of(dir / "config"), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(testing::names_in(folder), std::vector<std::string>{"quillmore.desktop"});
  EXPECT_TRUE(*autostart.is_enabled());
  // Enabling again leaves a single file and the entry stays enabled.
  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_TRUE(*autostart.is_enabled());

  // disable deletes the file, after which the entry reads as disabled.
  ASSERT_TRUE(autostart.disable().ok());
  EXPECT_FALSE(std::filesystem::exists(autostart.entry_path()));
  EXPECT_FALSE(*autostart.is_enabled());
  EXPECT_TRUE(autostart.disable().ok());  // nothing to remove is no failure
}

TEST(AutostartTest, EntrySwitchedOffByTheSessionCountsAsDisabledUntilEnabledAgain) {
  TempDir dir;
  Autostart autostart(dir.path(), "quillmore", "Quillmore", "/opt/quillmore", {"--hidden"});
  // Either key switches the entry off, including with spaces around "=". enable rewrites the file,
  // so the entry counts as enabled again.
  for (std::string switched_off : {"Hidden=true", "X-GNOME-Autostart-enabled=false", "Hidden = true"}) {
    SCOPED_TRACE(switched_off);
    write_text(autostart.entry_path(), "[Desktop Entry]\nType=Application\nExec=/opt/quillmore --hidden\n" +
                                           switched_off + "\n");
    EXPECT_FALSE(*autostart.is_enabled());
    ASSERT_TRUE(autostart.enable().ok());
    EXPECT_TRUE(*autostart.is_enabled());
  }
  // The same keys in another group say nothing about the entry.
  write_text(autostart.entry_path(), "[Desktop Entry]\nExec=/opt/quillmore\n[Desktop Action x]\nHidden=true\n");
  // Only the Desktop Entry group is read, so Hidden=true under another group leaves the entry
  // enabled.
  EXPECT_TRUE(*autostart.is_enabled());
}

TEST(AutostartTest, NameCannotAddKeysToTheEntry) {
  TempDir dir;
  // A newline in the name is written as the two characters "\n", so the entry keeps a single Name
  // line and gains no Hidden key.
  Autostart autostart(dir.path(), "quillmore", "Quillmore\nHidden=true", "/opt/quillmore", {"--hidden"});
  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_NE(read_text(autostart.entry_path()).find("Name=Quillmore\\nHidden=true\n"), std::string::npos);
  EXPECT_TRUE(*autostart.is_enabled());
}

TEST(AutostartTest, UnusableSettingsFailWithoutWritingOrRemoving) {
  TempDir dir;
  // The system would read a name with NUL only up to it: "a\0b" would remove the entry "a".
  write_text(dir / "a", "another program's file");
  // An empty id, "..", a slash and an embedded NUL each make every operation fail, including
  // disable, which must delete nothing.
  for (std::string app_id : {std::string(""), std::string(".."), std::string("a/b"), std::string("a\0b", 3)}) {
    SCOPED_TRACE(app_id);
    Autostart autostart(dir.path(), app_id, "Quillmore", "/opt/quillmore", {"--hidden"});
    EXPECT_FALSE(autostart.enable().ok());
    EXPECT_FALSE(autostart.disable().ok());
    EXPECT_FALSE(autostart.is_enabled().ok());
  }
  // An empty name and a relative program path are refused as well, and the folder still holds only
  // the file "a".
  EXPECT_FALSE(Autostart(dir.path(), "quillmore", "", "/opt/quillmore", {}).enable().ok());
  EXPECT_FALSE(Autostart(dir.path(), "quillmore", "Quillmore", "relative", {}).enable().ok());
  EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"a"});
}

// Splits PATH at ":" and returns the first entry whose program is executable; with PATH unset
// nothing is found.
std::optional<std::filesystem::path> find_in_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    auto candidate = std::filesystem::path(folder) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// The desktop's own launcher reads the entry: what reaches the program is what was asked for.
TEST(AutostartTest, DesktopLauncherStartsTheProgramWithExactlyTheArguments) {
  auto gio = find_in_path("gio");
  if (!gio) GTEST_SKIP() << "no gio launcher on this system";
  TempDir dir;
  // The folder name holds quotes, $, backquotes, a backslash, brackets and shell separators, so
  // the program path itself must survive quoting.
  auto program_folder = dir / "dir with 'single' \"double\" $dollar `tick` back\\slash (paren) ~tilde;semi&amp|pipe #h =eq";
  std::filesystem::create_directories(program_folder);
  auto program = program_folder / "run me";
  auto out = dir / "out";
  // The script prints each argument followed by a NUL into a ".part" file and then renames it, so
  // out appears only once it is complete.
  write_text(program, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + out.string() + ".part' && mv '" + out.string() +
                          ".part' '" + out.string() + "'\n");
  ::chmod(program.c_str(), 0755);

  const std::vector<std::string> args = {"--hidden", "two words", "it's", "a\"b", "$HOME", "`id`", "back\\slash",
                                         "100%",     "%u",        "",     "x=y",  "tab\there", "new\nline", "ünï",
                                         "--test-badge=2,3"};
  Autostart autostart(dir / "autostart", "quillmore", "Quillmore", program, args);
  ASSERT_TRUE(autostart.enable().ok());

  std::string entry = autostart.entry_path().string();
  std::vector<char*> argv = {const_cast<char*>("gio"), const_cast<char*>("launch"), entry.data(), nullptr};
  pid_t pid;
  // gio launch reads the entry and starts the program; gio itself is waited for and must exit with
  // 0.
  ASSERT_EQ(::posix_spawn(&pid, gio->c_str(), nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "gio launch failed";

  // The launcher starts the program and returns without waiting for it.
  quillmore::testing::wait_until([&] { return std::filesystem::exists(out); });
  ASSERT_TRUE(std::filesystem::exists(out)) << "the program was not started";
  std::string received = read_text(out);
  std::vector<std::string> received_args;
  // Each argument ends with a NUL, so an empty argument yields an empty string and the loop stops
  // after the last NUL.
  for (size_t start = 0, end; (end = received.find('\0', start)) != std::string::npos; start = end + 1) {
    received_args.push_back(received.substr(start, end - start));
  }
  EXPECT_EQ(received_args, args);
}

}  // namespace
}  // namespace quillmore::framework::plugins

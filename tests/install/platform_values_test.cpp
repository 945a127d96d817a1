// The machine's values in the install report: the Linux sources and the macOS forms, each left out
// when it cannot be found.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <utility>

#include "install/install_report.h"
#include "install/platform_values.h"
#include "support/framework_test_support.h"
#include "support/unwritten_fifo.h"

namespace quillmore::install {
namespace {

namespace fs = std::filesystem;
using framework::test::ScratchDir;

// Opens in binary mode and truncates, so the file holds exactly `text` with no line-ending
// translation, and an existing file is overwritten rather than appended to.
void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Points every Linux source at a name inside the scratch directory, so a source exists only once a
// test writes it; the two os-release paths are tried in this order, the "etc" one first, and the
// environment seen is built from `env`.
LinuxSources sources_in(const ScratchDir& dir, std::map<std::string, std::string> env = {}) {
  LinuxSources sources;
  sources.dmi_product_name = dir.path() / "product_name";
  sources.os_release = {dir.path() / "etc-os-release", dir.path() / "lib-os-release"};
  sources.env = framework::test::env_of(std::move(env));
  return sources;
}

TEST(LinuxPlatformValues, ReadsDmiOsReleaseAndTheLanguage) {
  ScratchDir dir;
  // The trailing space and line break are trimmed from the model, giving "20XW004QGE".
  write(dir.path() / "product_name", "20XW004QGE \n");
  // PRETTY_NAME is taken over NAME, and its double quotes are removed.
  write(dir.path() / "etc-os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
  // The locale keeps only language and territory: "de_DE.UTF-8" loses its ".UTF-8" codeset.
  const auto values = linux_platform_values(sources_in(dir, {{"LANG", "de_DE.UTF-8"}}));
  EXPECT_EQ(values.platform, "linux");
  EXPECT_EQ(values.device, "20XW004QGE");
  EXPECT_EQ(values.os, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(values.locale, "de_DE");
  // The user agent is built from the platform and the version alone, here "1.0.5" and "linux".
  InstallReport report{.platform = values.platform, .version = "1.0.5"};
  EXPECT_EQ(report_user_agent(report), "Quillmore-Desktop/1.0.5 (linux)");
}

TEST(LinuxPlatformValues, LeavesOutWhatCannotBeFound) {
  ScratchDir dir;
  // With no file written and an empty environment, only the platform is known; every other value
  // is nullopt, not an empty string.
  auto values = linux_platform_values(sources_in(dir));
  EXPECT_EQ(values.platform, "linux");
  EXPECT_EQ(values.device, std::nullopt);
  EXPECT_EQ(values.os, std::nullopt);
  EXPECT_EQ(values.locale, std::nullopt);

  // A model no one filled in, an os-release without PRETTY_NAME: the first readable file counts.
  write(dir.path() / "product_name", "\n");
  // The etc file is readable but has no PRETTY_NAME, and the lib file is then not consulted, so os
  // stays nullopt even though the lib file has one.
  write(dir.path() / "etc-os-release", "NAME=Debian\n");
  write(dir.path() / "lib-os-release", "PRETTY_NAME=Other\n");
  values = linux_platform_values(sources_in(dir));
  EXPECT_EQ(values.device, std::nullopt);
  EXPECT_EQ(values.os, std::nullopt);
}

// A FIFO in a source's place (DMI, os-release) must not hold the report back.
TEST(LinuxPlatformValues, AFifoInPlaceOfASourceIsLeftOutWithoutWaiting) {
  ScratchDir dir;
  quillmore::testing::UnwrittenFifo model(dir.path() / "product_name");
  quillmore::testing::UnwrittenFifo os_release(dir.path() / "etc-os-release");
  // Without both FIFOs in place the test would prove nothing, so it stops here.
  ASSERT_TRUE(model.made() && os_release.made());
  write(dir.path() / "lib-os-release", "PRETTY_NAME=Other\n");
  // The FIFO at the etc path counts as unreadable, so the lib file is used and os comes out as
  // "Other".
  const auto values = linux_platform_values(sources_in(dir));
  EXPECT_FALSE(model.reader_was_stuck()) << "reading the model waited for a writer";
  EXPECT_FALSE(os_release.reader_was_stuck()) << "reading os-release waited for a writer";
  EXPECT_EQ(values.device, std::nullopt);
  EXPECT_EQ(values.os, "Other");
}

TEST(LinuxPlatformValues, OsReleaseQuotingAndTheFallbackFile) {
  // An unquoted value keeps its backslash as written, single or double quotes are stripped and \"
  // inside double quotes becomes ", and an empty value or one of 41 characters yields nullopt.
  const struct {
    std::string line;
    std::optional<std::string> os;
  } cases[] = {
      {"PRETTY_NAME=Arch\\ Linux", "Arch\\ Linux"},
      {"PRETTY_NAME='Fedora Linux 40'", "Fedora Linux 40"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" OS\"", "Say \"hi\" OS"},
      {"PRETTY_NAME=\"\"", std::nullopt},
      {"PRETTY_NAME=\"" + std::string(41, 'x') + "\"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScratchDir dir;
    // Only the lib file exists, so each value is read through the fallback; the "ID=x" line ahead
    // of it shows PRETTY_NAME need not be the first line.
    write(dir.path() / "lib-os-release", "ID=x\n" + c.line + "\n");  // /etc/os-release missing
    EXPECT_EQ(linux_platform_values(sources_in(dir)).os, c.os);
  }
}

TEST(LinuxPlatformValues, TheFirstPreferredLanguage) {
  using Env = std::map<std::string, std::string>;
  // LC_ALL wins over LC_MESSAGES, which wins over LANG; LANGUAGE's first entry wins over LANG, but
  // an empty first entry as in ":en" sends the lookup to LANG, giving "pt_BR" rather than "en". A
  // modifier such as "@latin" is dropped along with the codeset.
  const struct {
    Env env;
    std::optional<std::string> locale;
  } cases[] = {
      {{{"LANG", "fr_FR.UTF-8"}}, "fr_FR"},
      {{{"LANG", "sr_RS.UTF-8@latin"}}, "sr_RS"},
      {{{"LANGUAGE", "de_AT:de:en"}, {"LANG", "en_US.UTF-8"}}, "de_AT"},
      {{{"LC_ALL", "it_IT.UTF-8"}, {"LC_MESSAGES", "es_ES.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "it_IT"},
      {{{"LC_MESSAGES", "es_ES.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "es_ES"},
      {{{"LANGUAGE", ":en"}, {"LANG", "pt_BR.UTF-8"}}, "pt_BR"},
      // The C locale names no language, and then LANGUAGE does not count either.
      {{{"LANG", "C.UTF-8"}}, std::nullopt},
      {{{"LANGUAGE", "de"}, {"LANG", "POSIX"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    // A failing case is labelled by its LANG value, or by "no LANG".
    EXPECT_EQ(linux_platform_values(sources_in(dir, c.env)).locale, c.locale)
        << (c.env.contains("LANG") ? c.env.at("LANG") : "no LANG");
  }
}

TEST(MacosPlatformValues, AsksSysctlAndSwVers) {
  std::vector<std::string> calls;
  // Records each command with its arguments joined by spaces and answers only the two expected
  // programs, so the check on `calls` fixes both the commands and their order.
  auto run = [&](const std::string& program, const std::vector<std::string>& args) -> std::optional<std::string> {
    std::string call = program;
    for (const auto& arg : args) call += " " + arg;
    calls.push_back(call);
    if (program == "sysctl") return "MacBookPro18,3";
    if (program == "sw_vers") return "14.5";
    return std::nullopt;
  };
  // The locale given is passed through unchanged, hyphen included, unlike the Linux path, which
  // derives "de_DE" from the environment.
  const auto values = macos_platform_values(run, "de-DE");
  EXPECT_EQ(calls, (std::vector<std::string>{"sysctl -n hw.model", "sw_vers -productVersion"}));
  EXPECT_EQ(values.platform, "macos");
  EXPECT_EQ(values.device, "MacBookPro18,3");
  // The sw_vers answer gets a "macOS " prefix.
  EXPECT_EQ(values.os, "macOS 14.5");
  EXPECT_EQ(values.locale, "de-DE");
  EXPECT_EQ(report_user_agent({.platform = values.platform, .version = "1.0.5"}), "Quillmore-Desktop/1.0.5 (macos)");

  // A runner that fails every command, together with no locale, leaves device, os and locale all
  // out.
  const auto none = macos_platform_values([](const std::string&, const std::vector<std::string>&) { return std::nullopt; },
                                          std::nullopt);
  EXPECT_EQ(none.device, std::nullopt);
  EXPECT_EQ(none.os, std::nullopt);  // never "macOS " alone
  EXPECT_EQ(none.locale, std::nullopt);
}

}  // namespace
}  // namespace quillmore::install

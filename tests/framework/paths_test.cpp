// Where the application keeps its files, and the version text of the package.

#include <unistd.h>

#include <fstream>
#include <string>

#include "framework/context.h"
#include "framework/paths.h"
#include "support/framework_test_support.h"
#include "support/unwritten_fifo.h"

namespace quillmore::framework {
namespace {

using test::env_of;

// With only HOME set, data goes under ~/.local/share plus the identifier and autostart under
// ~/.config. Downloads go to ~/Downloads and temporary files to /tmp.
TEST(PathResolverTest, FoldersFollowTheXdgRules) {
  PathResolver plain("com.example.app", env_of({{"HOME", "/home/u"}}));
  EXPECT_EQ(plain.app_data_dir().value(), "/home/u/.local/share/com.example.app");
  EXPECT_EQ(plain.autostart_dir().value(), "/home/u/.config/autostart");
  EXPECT_EQ(plain.download_dir().value(), "/home/u/Downloads");
  EXPECT_EQ(plain.temp_dir(), "/tmp");

  // Each XDG variable, and TMPDIR, replaces its own default when it is set to an absolute path.
  PathResolver xdg("com.example.app", env_of({{"HOME", "/home/u"},
                                              {"XDG_DATA_HOME", "/data"},
                                              {"XDG_CONFIG_HOME", "/conf"},
                                              {"XDG_RUNTIME_DIR", "/run/user/7"},
                                              {"TMPDIR", "/scratch"}}));
  EXPECT_EQ(xdg.app_data_dir().value(), "/data/com.example.app");
  EXPECT_EQ(xdg.autostart_dir().value(), "/conf/autostart");
  EXPECT_EQ(xdg.runtime_dir(), "/run/user/7");
  EXPECT_EQ(xdg.temp_dir(), "/scratch");

  EXPECT_EQ(plain.cache_dir().value(), "/home/u/.cache");
  // The cache folder carries no identifier, so an empty identifier still resolves.
  EXPECT_EQ(PathResolver("", env_of({{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/c"}})).cache_dir().value(), "/c");

  // Relative values do not count, as if unset.
  PathResolver relative("com.example.app", env_of({{"HOME", "/home/u"},
                                                   {"XDG_DATA_HOME", "data"},
                                                   {"XDG_CACHE_HOME", "cache"},
                                                   {"XDG_RUNTIME_DIR", "run/user/7"}}));
  EXPECT_EQ(relative.app_data_dir().value(), "/home/u/.local/share/com.example.app");
  EXPECT_EQ(relative.cache_dir().value(), "/home/u/.cache");
  // A relative XDG_RUNTIME_DIR falls back to what an empty environment gives: /tmp/quillmore-
  // followed by the user's numeric id.
  EXPECT_EQ(relative.runtime_dir(), PathResolver("", env_of({})).runtime_dir());
  EXPECT_EQ(relative.runtime_dir(), "/tmp/quillmore-" + std::to_string(::getuid()));

  // Without HOME the home-based folders fail instead of resolving against an empty prefix.
  PathResolver homeless("com.example.app", env_of({}));
  EXPECT_FALSE(homeless.app_data_dir().ok());
  EXPECT_FALSE(homeless.download_dir().ok());
}

TEST(PathResolverTest, TheDownloadsFolderComesFromTheUserDirectories) {
  test::ScratchDir home;
  std::filesystem::create_directories(home.path() / ".config");
  PathResolver resolver("com.example.app", env_of({{"HOME", home.path().string()}}));
  struct Case {
    const char* line;
    std::filesystem::path expected;
  };
  // $HOME is replaced by the home folder, "$HOME/" gives the home folder itself and an absolute
  // path is kept. A file that names only another folder leaves ~/Downloads.
  const Case cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"", home.path() / "Telechargements"},
      {"XDG_DOWNLOAD_DIR=\"/mnt/downloads\"", "/mnt/downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"", home.path()},
      {"XDG_MUSIC_DIR=\"$HOME/Music\"", home.path() / "Downloads"},
  };
  for (const auto& c : cases) {
    // The temporary stream closes at the end of the statement, so the file is complete before
    // download_dir reads it. One resolver gives each case's answer, so it reads the file on every
    // call.
    std::ofstream(home.path() / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n" << c.line << "\n";
    EXPECT_EQ(resolver.download_dir().value(), c.expected) << c.line;
  }
}

TEST(PathResolverTest, AFifoInPlaceOfTheUserDirectoriesLeavesTheDefaultWithoutWaiting) {
  test::ScratchDir home;
  std::filesystem::create_directories(home.path() / ".config");
  // A FIFO that no one writes to would block a plain open for reading. download_dir must still
  // fall back to ~/Downloads, and the helper must not see a reader stuck on the FIFO.
  quillmore::testing::UnwrittenFifo fifo(home.path() / ".config" / "user-dirs.dirs");
  ASSERT_TRUE(fifo.made());
  PathResolver resolver("com.example.app", env_of({{"HOME", home.path().string()}}));
  EXPECT_EQ(resolver.download_dir().value(), home.path() / "Downloads");
  EXPECT_FALSE(fifo.reader_was_stuck()) << "reading the user directories waited for a writer";
}

}  // namespace
}  // namespace quillmore::framework

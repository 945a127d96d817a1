#pragma once
// Test support: the calling thread in a Turkish single-byte locale for the object's life, where the
// C library lower-cases 'I' to the dotless i (0xFD) and not to 'i'. Test machines seldom have such a
// locale installed, so it is compiled with localedef into a scratch folder; active() is false where
// that cannot be done, and the test skips.

#include <locale.h>
#include <stdlib.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace quillmore::testing {

class TurkishLocale {
 public:
  TurkishLocale() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillmore-locale-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    const std::string command =
        "localedef -i tr_TR -f ISO-8859-9 '" + (folder_ / "tr_TR.ISO-8859-9").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    // The C library looks the locale up under LOCPATH when it loads it, and only then.
    const char* previous = std::getenv("LOCPATH");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("LOCPATH", folder_.c_str(), 1);
    locale_ = ::newlocale(LC_CTYPE_MASK, "tr_TR.ISO-8859-9", static_cast<locale_t>(0));
    if (saved) {
      ::setenv("LOCPATH", saved->c_str(), 1);
    } else {
      ::unsetenv("LOCPATH");
    }
    if (locale_ == static_cast<locale_t>(0)) return;
    previous_ = ::uselocale(locale_);
    active_ = std::tolower('I') != 'i';
  }
  ~TurkishLocale() {
    if (locale_ != static_cast<locale_t>(0)) {
      ::uselocale(previous_);
      ::freelocale(locale_);
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  TurkishLocale(const TurkishLocale&) = delete;
  TurkishLocale& operator=(const TurkishLocale&) = delete;

  bool active() const { return active_; }

 private:
  std::filesystem::path folder_;
  locale_t locale_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
  bool active_ = false;
};

}  // namespace quillmore::testing

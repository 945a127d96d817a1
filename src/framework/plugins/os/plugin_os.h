#pragma once
// Facts about the operating system.

#include <optional>
#include <string>

#include "framework/plugin.h"

namespace quillmore::framework {

class OsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "os"; }
  bool on_invoke(const AppHandle& app, const Window& window, Invoke& invoke) override;

  static std::string platform();  // "linux"
  static std::string version();   // the kernel release (uname)
  static std::string arch();      // "x86_64", "aarch64", ...
  // The user's locale as a BCP 47 tag ("de-DE") from LC_ALL, LC_MESSAGES or LANG; nullopt when
  // unset or "C"/"POSIX".
  static std::optional<std::string> locale();
};

}  // namespace quillmore::framework

/*
 * Answers operating-system queries for pages. Platform, kernel release and machine come from
 * uname, and a locale tag comes from the environment; on_invoke maps each "plugin:os|..." command
 * to one of these static functions.
 */
#include "framework/plugins/os/plugin_os.h"

#include <sys/utsname.h>

#include <cstdlib>

#include "framework/app.h"

namespace quillmore::framework {

std::string OsPlugin::platform() { return "linux"; }

std::string OsPlugin::version() {
  struct utsname name {};
  // A failing uname yields "unknown" rather than an error, so the command still resolves.
  if (::uname(&name) != 0) return "unknown";
  return name.release;
}

std::string OsPlugin::arch() {
  struct utsname name {};
  if (::uname(&name) != 0) return "unknown";
  return name.machine;
}

std::optional<std::string> OsPlugin::locale() {
  // The first set, non-empty variable wins in this order, so LC_ALL overrides the others; an empty
  // value is skipped like an unset one.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    std::string tag(value);
    // "de_DE.UTF-8@euro" → "de-DE"
    tag = tag.substr(0, tag.find_first_of(".@"));
    // "C" or "POSIX" in the winning variable ends the search: LC_ALL=C with LANG=de_DE.UTF-8 gives
    // nullopt, not "de-DE".
    if (tag.empty() || tag == "C" || tag == "POSIX") return std::nullopt;
    for (char& c : tag) {
      if (c == '_') c = '-';
    }
    return tag;
  }
  return std::nullopt;
}

bool OsPlugin::on_invoke(const AppHandle&, const Window&, Invoke& invoke) {
  if (invoke.command == "plugin:os|platform") return invoke.responder.resolve(platform()), true;
  if (invoke.command == "plugin:os|version") return invoke.responder.resolve(version()), true;
  if (invoke.command == "plugin:os|arch") return invoke.responder.resolve(arch()), true;
  if (invoke.command == "plugin:os|locale") {
    auto tag = locale();
    // With no tag the page receives null.
    invoke.responder.resolve(tag ? json::Json(*tag) : json::Json(nullptr));
    return true;
  }
  return false;
}

}  // namespace quillmore::framework

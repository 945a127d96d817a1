#pragma once
// Whether this session has a message bus. Asking GIO for one where there is none would start a
// bus of its own (X11 autolaunch), which outlives the program; so the address is looked for first.

#include <glib.h>

#include <filesystem>
#include <system_error>

namespace quillmore::framework::gtk {

inline bool session_bus_present() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(g_get_user_runtime_dir()) / "bus", ec);
}

}  // namespace quillmore::framework::gtk

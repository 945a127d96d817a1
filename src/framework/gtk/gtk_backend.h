#pragma once
// The real desktop: GTK 3 with WebKitGTK 4.1 web views, AppIndicator status items, notifications
// through the desktop's notification service and the Unity launcher badge. This header is all the program needs; no toolkit
// header leaks out of it.

#include <memory>
#include <string>

#include "framework/backend.h"

namespace quillmore::framework::gtk {

struct GtkBackendOptions {
  // Shown by the notification service and the about dialog when no other name is given.
  std::string application_name = "Quillmore";
  // The desktop entry that launchers know the program by (the launcher badge names it).
  std::string desktop_entry = "quillmore.desktop";
  // Folder of the web-process extension that carries page commands; empty: "quillmore-webext"
  // beside the program.
  std::string web_extension_dir;
};

std::shared_ptr<Backend> make_gtk_backend(GtkBackendOptions options = {});

}  // namespace quillmore::framework::gtk

#pragma once
// What needs a toolkit. The framework calls a Backend for every native object and action, always
// on the main thread (except post, is_main_thread and the process-level calls, which any thread
// may make); the backend reports what happens natively through BackendEvents, on the main thread.
// Two backends implement it: gtk (GTK 3, WebKitGTK 4.1, AppIndicator, D-Bus) and headless
// (in memory, driven by tests). Its operations are grouped by concern in the headers of backend/,
// as both backends' files are; beside each operation there: what it maps to on the real desktop.

#include <string_view>

#include "framework/backend/app_backend.h"
#include "framework/backend/dialog_backend.h"
#include "framework/backend/events.h"
#include "framework/backend/menu_backend.h"
#include "framework/backend/notification_backend.h"
#include "framework/backend/tray_backend.h"
#include "framework/backend/window_backend.h"

namespace quillmore::framework {

class Backend : public AppBackend,
                public WindowBackend,
                public MenuBackend,
                public TrayBackend,
                public DialogBackend,
                public NotificationBackend {
 public:
  ~Backend() override = default;

  virtual std::string_view name() const = 0;  // "gtk", "headless"
};

}  // namespace quillmore::framework

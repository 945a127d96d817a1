#pragma once
// Owners of the GIO objects and errors that the notification service's callers hold: released
// once, whatever path the code takes out.

#include <gio/gio.h>

#include <memory>

namespace quillmore::desktop_notify {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace quillmore::desktop_notify

#pragma once
// QuillmoreNotificationDelegate: the delegate of the current notification centre. It lets
// notifications appear while the application is in front and hands their clicks to the callback
// in click_handler.

#include "native/notification_click.h"
#include "platform/macos/objc_runtime.h"

namespace quillmore::native {

// Declares the class once per process and answers it. A class that cannot be declared ends the
// process.
platform::macos::Class* declare_notification_delegate();

// The first step of setup: only when running as an application bundle, stores `on_click` (the
// router of clicks, handed in by setup) in click_handler, declares the delegate class and makes one
// instance, never released, the delegate of the current notification centre.
void install_notification_delegate(ClickHandler on_click);

}  // namespace quillmore::native

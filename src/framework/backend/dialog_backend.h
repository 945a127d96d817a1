#pragma once
// Message dialogs. Beside the operation: what it maps to on the real desktop.

#include "base/result.h"
#include "framework/dialog.h"
#include "framework/types.h"

namespace quillmore::framework {

class DialogBackend {
 public:
  virtual ~DialogBackend() = default;

  // Shows the dialog without blocking the loop; `on_answer` runs once it is closed, on the main
  // thread (the framework moves it elsewhere).
  virtual base::Status show_message_dialog(DialogId id, const MessageDialogSpec& spec, DialogAnswer on_answer) = 0;  // gtk_message_dialog_new + "response", non-modal
};

}  // namespace quillmore::framework

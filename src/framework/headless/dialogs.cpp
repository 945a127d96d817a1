// The headless backend's message dialogs: recorded with their answer callbacks, which the driver
// calls when the test answers.

#include "framework/headless/backend.h"

namespace quillmore::framework::headless {

base::Status HeadlessBackend::show_message_dialog(DialogId id, const MessageDialogSpec& spec, DialogAnswer on_answer) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("show_message_dialog")) return *e;
  dialogs_[id] = DialogRecord{id, spec, std::nullopt};
  dialog_answers_[id] = std::move(on_answer);
  return {};
}

}  // namespace quillmore::framework::headless

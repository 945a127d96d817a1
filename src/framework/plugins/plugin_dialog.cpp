#include "framework/plugins/plugin_dialog.h"
#include "framework/log_targets.h"

#include <future>

#include "framework/app_core.h"
#include "log/log.h"

namespace quillmore::framework {

namespace {

// Puts the dialog up on the main thread; `deliver` receives the answer there.
base::Status put_up(const std::shared_ptr<detail::AppCore>& core, const MessageDialogSpec& spec, DialogAnswer deliver) {
  DialogId id = core->new_id();
  bool posted = core->backend->post([core, id, spec, deliver] {
    if (auto status = core->backend->show_message_dialog(id, spec, deliver); !status) {
      // A dialog that cannot be shown is answered as closed, so that whoever waits goes on.
      log::warn(log_targets::core, "message dialog failed: {}", status.error());
      deliver(false);
    }
  });
  if (!posted) return detail::AppCore::loop_gone();
  return {};
}

}  // namespace

MessageDialogBuilder::MessageDialogBuilder(std::shared_ptr<detail::AppCore> core, std::string message)
    : core_(std::move(core)) {
  spec_.message = std::move(message);
}

MessageDialogBuilder& MessageDialogBuilder::title(std::string title) {
  spec_.title = std::move(title);
  return *this;
}

MessageDialogBuilder& MessageDialogBuilder::kind(MessageKind kind) {
  spec_.kind = kind;
  return *this;
}

MessageDialogBuilder& MessageDialogBuilder::buttons(MessageButtons buttons) {
  spec_.buttons = std::move(buttons);
  return *this;
}

base::Status MessageDialogBuilder::show(DialogAnswer on_answer) const {
  if (!core_) return base::error("the application is gone");
  auto core = core_;
  // The answer is handed on to a task, never run on the main thread, so that it may wait.
  return put_up(core, spec_, [core, on_answer](bool ok) {
    if (on_answer) core->runtime->spawn([on_answer, ok] { on_answer(ok); });
  });
}

base::Result<bool> MessageDialogBuilder::blocking_show() const {
  if (!core_) return base::error("the application is gone");
  if (core_->backend->is_main_thread()) {
    return base::error("a dialog cannot be waited for on the main thread, which must run it");
  }
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  AsyncRuntime::Parked parked(*core_->runtime);
  if (auto status = put_up(core_, spec_, [answer, resume = parked.resumer()](bool ok) {
        resume();
        answer->set_value(ok);
      });
      !status) {
    return base::error(status.error());
  }
  try {
    return future.get();
  } catch (const std::future_error&) {
    return base::error("the dialog went away unanswered");
  }
}

base::Status DialogPlugin::initialize(const AppHandle& app) {
  core_ = app.core();
  return {};
}

MessageDialogBuilder DialogPlugin::message(std::string message) const {
  return MessageDialogBuilder(core_.lock(), std::move(message));
}

}  // namespace quillmore::framework

#include "framework/plugins/dialog/plugin_dialog.h"
#include "framework/log_targets.h"

#include <future>
#include <optional>

#include "framework/app_core.h"
#include "log/log.h"

namespace quillmore::framework {

namespace {

// The answer of dialog `id`, taken once; none when it was taken or dropped at teardown.
DialogAnswer take_answer(detail::AppCore& core, DialogId id) {
  std::lock_guard lock(core.mutex);
  auto found = core.dialog_answers.find(id);
  if (found == core.dialog_answers.end()) return nullptr;
  DialogAnswer answer = std::move(found->second);
  core.dialog_answers.erase(found);
  return answer;
}

// Puts the dialog up on the main thread; `deliver` receives the answer there. The application
// keeps `deliver`, and the backend only a weak way to it, since what `deliver` holds may hold the
// application.
base::Status put_up(const std::shared_ptr<detail::AppCore>& core, const MessageDialogSpec& spec, DialogAnswer deliver) {
  DialogId id = core->new_id();
  {
    std::lock_guard lock(core->mutex);
    core->dialog_answers.emplace(id, std::move(deliver));
  }
  WeakAppHandle weak = AppHandle(core).weak();
  DialogAnswer answer = [weak, id](bool ok) {
    auto app = weak.lock();
    if (!app) return;
    if (auto deliver = take_answer(*app->core(), id)) deliver(ok);
  };
  bool posted = core->backend->post([weak, id, spec, answer] {
    auto app = weak.lock();
    if (!app) return;
    if (auto status = app->backend().show_message_dialog(id, spec, answer); !status) {
      // A dialog that cannot be shown is answered as closed, so that whoever waits goes on.
      log::warn(log_targets::core, "message dialog failed: {}", status.error());
      answer(false);
    }
  });
  if (!posted) {
    (void)take_answer(*core, id);
    return detail::AppCore::loop_gone();
  }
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
  WeakAppHandle weak = AppHandle(core_).weak();
  // The answer is handed on to a task, never run on the main thread, so that it may wait.
  return put_up(core_, spec_, [weak, on_answer](bool ok) {
    auto app = weak.lock();
    if (app && on_answer) app->runtime().spawn([on_answer, ok] { on_answer(ok); });
  });
}

base::Result<bool> MessageDialogBuilder::blocking_show() const {
  if (!core_) return base::error("the application is gone");
  if (core_->backend->is_main_thread()) {
    return base::error("a dialog cannot be waited for on the main thread, which must run it");
  }
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  std::optional<AsyncRuntime::Parked> parked;
  {
    // Until the dialog is posted, nothing shows that this thread waits for it.
    AsyncRuntime::Hold hold(*core_->runtime);
    parked.emplace(*core_->runtime);
    if (auto status = put_up(core_, spec_, [answer, resume = parked->resumer()](bool ok) {
          resume();
          answer->set_value(ok);
        });
        !status) {
      return base::error(status.error());
    }
  }
  try {
    return future.get();
  } catch (const std::future_error&) {
    return base::error("the dialog went away unanswered");
  }
}

base::Status DialogPlugin::initialize(const AppHandle& app) {
  app_ = app.weak();
  return {};
}

MessageDialogBuilder DialogPlugin::message(std::string message) const {
  auto app = app_.lock();
  return MessageDialogBuilder(app ? app->core() : nullptr, std::move(message));
}

}  // namespace quillmore::framework

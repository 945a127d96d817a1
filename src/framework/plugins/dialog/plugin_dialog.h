#pragma once
// Native message dialogs. The dialog itself is always put up on the main thread.

#include "framework/app.h"
#include "framework/dialog.h"
#include "framework/plugin.h"

namespace quillmore::framework {

class DialogPlugin;

class MessageDialogBuilder {
 public:
  MessageDialogBuilder(std::shared_ptr<detail::AppCore> core, std::string message);

  MessageDialogBuilder& title(std::string title);
  MessageDialogBuilder& kind(MessageKind kind);
  MessageDialogBuilder& buttons(MessageButtons buttons);
  const MessageDialogSpec& spec() const { return spec_; }

  // Posts the dialog to the main thread and returns at once; `on_answer` runs on another thread
  // once the user has closed the dialog. Fails when the event loop is gone (nothing is shown).
  base::Status show(DialogAnswer on_answer) const;
  // Shows the dialog and blocks until it is answered: true for OK (or Yes). Never call it on the
  // main thread, which must stay free to run the dialog: there it fails at once. Fails as well
  // when the event loop is gone, and then nothing is shown.
  base::Result<bool> blocking_show() const;

 private:
  std::shared_ptr<detail::AppCore> core_;
  MessageDialogSpec spec_;
};

class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }
  base::Status initialize(const AppHandle& app) override;

  MessageDialogBuilder message(std::string message) const;

 private:
  WeakAppHandle app_;
};

}  // namespace quillmore::framework

// Runs inside each web process. It gives every frame `window.__QUILLMORE__.invoke(command, args)`
// and sends each call to the web view together with the calling frame's real address, read here
// from the frame itself. The page never supplies an address, so it cannot pretend to be another
// origin: a frame of a foreign site inside the dashboard is judged by its own address.

#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>
#include <string_view>

#include "framework/gtk/gobject_ptr.h"
#include "framework/gtk/invoke_message.h"
#include "framework/gtk/webext/invoke_installer.h"

namespace {

using quillmore::framework::gtk::ErrorPtr;
using quillmore::framework::gtk::GObjectPtr;
using quillmore::framework::gtk::kInvokeMessage;
using quillmore::framework::gtk::new_invoke_parameters;
using quillmore::framework::gtk::read_reply_message;
using quillmore::framework::gtk::ref_object;

WebKitWebExtension* the_extension = nullptr;

// The bridge of one document: its frame and the address the document had when it got it. The
// frame is held weakly: the bridge's function may outlive it in the page's script world.
class Binding {
 public:
  Binding(WebKitFrame* frame, guint64 page_id, const char* document_url)
      : page_id_(page_id), document_url_(document_url ? document_url : "") {
    g_weak_ref_init(&frame_, frame);
  }
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;
  ~Binding() { g_weak_ref_clear(&frame_); }

  // The frame while it lives, else nothing.
  GObjectPtr<WebKitFrame> frame() {
    return GObjectPtr<WebKitFrame>(static_cast<WebKitFrame*>(g_weak_ref_get(&frame_)));
  }
  guint64 page_id() const { return page_id_; }
  const std::string& document_url() const { return document_url_; }

 private:
  GWeakRef frame_;
  guint64 page_id_;
  std::string document_url_;
};

void drop_binding(gpointer data) { delete static_cast<Binding*>(data); }

// The page's promise functions of one call in flight.
struct PendingCall {
  GObjectPtr<JSCValue> resolve;
  GObjectPtr<JSCValue> reject;
};

void settle(std::unique_ptr<PendingCall> call, bool ok, const char* text) {
  JSCContext* context = jsc_value_get_context(ok ? call->resolve.get() : call->reject.get());
  GObjectPtr<JSCValue> value;
  if (ok) {
    value.reset(jsc_value_new_from_json(context, text));
    if (!value) {
      jsc_context_clear_exception(context);
      ok = false;
      text = "the answer is not JSON";
    }
  }
  if (!ok) value.reset(jsc_value_new_string(context, text));
  JSCValue* settle_with = ok ? call->resolve.get() : call->reject.get();
  GObjectPtr<JSCValue> result(jsc_value_function_call(settle_with, JSC_TYPE_VALUE, value.get(), G_TYPE_NONE));
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  ErrorPtr error;
  GObjectPtr<WebKitUserMessage> reply(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, error.out()));
  if (!reply) {
    const std::string message = error ? error->message : "no answer";
    settle(std::move(call), false, message.c_str());
    return;
  }
  // The texts read below point into the reply's parameters, which `reply` keeps alive.
  auto answer = read_reply_message(webkit_user_message_get_parameters(reply.get()));
  if (!answer) {
    settle(std::move(call), false, "malformed answer");
    return;
  }
  settle(std::move(call), answer->ok, answer->text);
}

void send_invoke(const char* command, const char* args_json, JSCValue* resolve, JSCValue* reject, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  auto call = std::make_unique<PendingCall>(PendingCall{ref_object(resolve), ref_object(reject)});
  GObjectPtr<WebKitFrame> frame = binding->frame();
  WebKitWebPage* page = the_extension ? webkit_web_extension_get_page(the_extension, binding->page_id()) : nullptr;
  if (!frame || !page) {
    settle(std::move(call), false, "the page is gone");
    return;
  }
  const char* current = webkit_frame_get_uri(frame.get());
  // Both the parameters and the message are floating: the message takes the parameters and the
  // send takes the message.
  GVariant* parameters = new_invoke_parameters(
      {{command ? command : "", args_json ? args_json : "null", binding->document_url(), current ? current : ""},
       webkit_frame_is_main_frame(frame.get()) != FALSE});
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kInvokeMessage, parameters), nullptr, on_reply,
                                       call.release());
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
  // The function owns its binding from here on and drops it when the page's world lets it go.
  auto* binding = new Binding(frame, webkit_web_page_get_id(page), webkit_frame_get_uri(frame));
  GObjectPtr<JSCValue> send(jsc_value_new_function(context.get(), nullptr, G_CALLBACK(send_invoke), binding,
                                                   drop_binding, G_TYPE_NONE, 4, G_TYPE_STRING, G_TYPE_STRING,
                                                   JSC_TYPE_VALUE, JSC_TYPE_VALUE));
  const std::string_view installer_source = quillmore::embedded::invoke_installer_js().view();
  GObjectPtr<JSCValue> installer(jsc_context_evaluate(context.get(), installer_source.data(),
                                                      static_cast<gssize>(installer_source.size())));
  if (installer && jsc_value_is_function(installer.get())) {
    GObjectPtr<JSCValue> done(jsc_value_function_call(installer.get(), JSC_TYPE_VALUE, send.get(), G_TYPE_NONE));
  }
  if (JSCException* exception = jsc_context_get_exception(context.get())) {
    g_warning("the page-command bridge could not be installed: %s", jsc_exception_get_message(exception));
    jsc_context_clear_exception(context.get());
  }
}

}  // namespace

// The handler stays connected for the life of the web process, which never unloads the extension.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  the_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}

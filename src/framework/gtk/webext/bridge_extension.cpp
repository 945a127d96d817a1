// Runs inside each web process. It gives every frame `window.__QUILLMORE__.invoke(command, args)`
// and sends each call to the web view together with the calling frame's real address, read here
// from the frame itself. The page never supplies an address, so it cannot pretend to be another
// origin: a frame of a foreign site inside the dashboard is judged by its own address.

#include <webkit2/webkit-web-extension.h>

#include <string>

#include "framework/gtk/invoke_message.h"

namespace {

using quillmore::framework::gtk::kInvokeFormat;
using quillmore::framework::gtk::kInvokeMessage;
using quillmore::framework::gtk::kReplyFormat;

WebKitWebExtension* the_extension = nullptr;

// Taken from a fresh global before any script of the page runs, so that the bridge uses the
// engine's own Promise, JSON and Object whatever the page does to them later.
constexpr const char* kInstaller = R"js(
(function (send) {
  'use strict';
  var stringify = JSON.stringify;
  var NativePromise = Promise;
  var NativeTypeError = TypeError;
  function invoke(command, args) {
    return new NativePromise(function (resolve, reject) {
      if (typeof command !== 'string' || command.indexOf('\u0000') !== -1) {
        throw new NativeTypeError('invoke: the command must be a text');
      }
      var text = stringify(args === undefined ? null : args);
      send(command, text === undefined ? 'null' : text, resolve, reject);
    });
  }
  Object.defineProperty(window, '__QUILLMORE__', {
    value: Object.freeze({ invoke: invoke }),
    enumerable: false,
    configurable: false,
    writable: false
  });
})
)js";

// The bridge of one document: its frame and the address the document had when it got it.
struct Binding {
  GWeakRef frame;
  guint64 page_id = 0;
  std::string document_url;
};

void drop_binding(gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  g_weak_ref_clear(&binding->frame);
  delete binding;
}

struct PendingCall {
  JSCValue* resolve;
  JSCValue* reject;
};

void settle(PendingCall* call, bool ok, const char* text) {
  JSCContext* context = jsc_value_get_context(ok ? call->resolve : call->reject);
  JSCValue* value = nullptr;
  if (ok) {
    value = jsc_value_new_from_json(context, text);
    if (!value) {
      jsc_context_clear_exception(context);
      ok = false;
      text = "the answer is not JSON";
    }
  }
  if (!ok) value = jsc_value_new_string(context, text);
  JSCValue* result = jsc_value_function_call(ok ? call->resolve : call->reject, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (result) g_object_unref(result);
  g_object_unref(value);
  g_object_unref(call->resolve);
  g_object_unref(call->reject);
  delete call;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (!reply) {
    std::string message = error ? error->message : "no answer";
    if (error) g_error_free(error);
    settle(call, false, message.c_str());
    return;
  }
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kReplyFormat))) {
    settle(call, false, "malformed answer");
  } else {
    gboolean ok = FALSE;
    const char* text = nullptr;
    g_variant_get(parameters, "(b&s)", &ok, &text);
    settle(call, ok != FALSE, text);
  }
  g_object_unref(reply);
}

void send_invoke(const char* command, const char* args_json, JSCValue* resolve, JSCValue* reject, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  auto* call = new PendingCall{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&binding->frame));
  WebKitWebPage* page = the_extension ? webkit_web_extension_get_page(the_extension, binding->page_id) : nullptr;
  if (!frame || !page) {
    if (frame) g_object_unref(frame);
    settle(call, false, "the page is gone");
    return;
  }
  const char* current = webkit_frame_get_uri(frame);
  GVariant* parameters = g_variant_new(kInvokeFormat, command ? command : "", args_json ? args_json : "null",
                                       binding->document_url.c_str(), current ? current : "",
                                       webkit_frame_is_main_frame(frame));
  g_object_unref(frame);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kInvokeMessage, parameters), nullptr, on_reply,
                                       call);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* binding = new Binding;
  g_weak_ref_init(&binding->frame, frame);
  binding->page_id = webkit_web_page_get_id(page);
  const char* uri = webkit_frame_get_uri(frame);
  binding->document_url = uri ? uri : "";
  JSCValue* send = jsc_value_new_function(context, nullptr, G_CALLBACK(send_invoke), binding, drop_binding,
                                          G_TYPE_NONE, 4, G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE,
                                          JSC_TYPE_VALUE);
  JSCValue* installer = jsc_context_evaluate(context, kInstaller, -1);
  if (installer && jsc_value_is_function(installer)) {
    JSCValue* done = jsc_value_function_call(installer, JSC_TYPE_VALUE, send, G_TYPE_NONE);
    if (done) g_object_unref(done);
  }
  if (JSCException* exception = jsc_context_get_exception(context)) {
    g_warning("the page-command bridge could not be installed: %s", jsc_exception_get_message(exception));
    jsc_context_clear_exception(context);
  }
  if (installer) g_object_unref(installer);
  g_object_unref(send);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  the_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}

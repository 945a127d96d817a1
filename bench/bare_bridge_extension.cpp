// The web-process half of the bare bridge (bare_window.cpp, with --bridge): every frame gets
// `window.__QUILLMORE__.invoke(command, args)`, the call shape the program's pages use. A call
// sends its command and its arguments as JSON text to the web view in a user message and settles
// its promise with the reply, the answer's JSON read into a value as the program's bridge does. It
// reads nothing else (no frame addresses) and checks nothing: the least a bridge over this
// channel can do.

#include <webkit2/webkit-web-extension.h>

namespace {

constexpr const char* kInvokeMessage = "bare.invoke";

constexpr const char* kInstaller = R"JS(
(function (send) {
  'use strict';
  window.__QUILLMORE__ = {
    invoke: function (command, args) {
      return new Promise(function (resolve, reject) {
        var text = JSON.stringify(args === undefined ? null : args);
        send(command, text === undefined ? 'null' : text, resolve, reject);
      });
    }
  };
})
)JS";

WebKitWebExtension* the_extension = nullptr;

struct PendingCall {
  JSCValue* resolve;
  JSCValue* reject;
};

void settle(PendingCall* call, gboolean ok, const char* text) {
  JSCContext* context = jsc_value_get_context(call->resolve);
  JSCValue* value = ok ? jsc_value_new_from_json(context, text) : jsc_value_new_string(context, text);
  if (value) {
    JSCValue* result = jsc_value_function_call(ok ? call->resolve : call->reject, JSC_TYPE_VALUE, value, G_TYPE_NONE);
    if (result) g_object_unref(result);
    g_object_unref(value);
  }
  g_object_unref(call->resolve);
  g_object_unref(call->reject);
  delete call;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  if (!reply) {
    settle(call, FALSE, "no answer");
    return;
  }
  gboolean ok = FALSE;
  const char* text = nullptr;
  g_variant_get(webkit_user_message_get_parameters(reply), "(b&s)", &ok, &text);
  settle(call, ok, text);
  g_object_unref(reply);
}

void send_invoke(const char* command, const char* args_json, JSCValue* resolve, JSCValue* reject, gpointer data) {
  auto* call = new PendingCall{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  WebKitWebPage* page = webkit_web_extension_get_page(the_extension, GPOINTER_TO_SIZE(data));
  if (!page) {
    settle(call, FALSE, "the page is gone");
    return;
  }
  GVariant* parameters = g_variant_new("(ss)", command ? command : "", args_json ? args_json : "null");
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kInvokeMessage, parameters), nullptr, on_reply,
                                       call);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* send = jsc_value_new_function(context, nullptr, G_CALLBACK(send_invoke),
                                          GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr, G_TYPE_NONE, 4,
                                          G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  JSCValue* installer = jsc_context_evaluate(context, kInstaller, -1);
  if (JSCValue* done = jsc_value_function_call(installer, JSC_TYPE_VALUE, send, G_TYPE_NONE)) g_object_unref(done);
  g_object_unref(installer);
  g_object_unref(send);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  the_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}

// What a window's web view reports: navigations, requests for new windows, page loads, the page's
// invokes (through the web-process extension) and its own end.

#include <fmt/format.h>

#include "framework/acl.h"
#include "framework/gtk/backend_impl.h"
#include "framework/gtk/caller_frame.h"
#include "framework/gtk/invoke_message.h"
#include "log/log.h"

namespace quillmore::framework::gtk {

namespace {

std::optional<url::Url> request_url(WebKitURIRequest* request, std::string_view what) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  auto parsed = url::Url::parse(uri ? uri : "");
  if (!parsed) log::warn(kTarget, "{} to an address that is not a URL refused: {}", what, uri ? uri : "");
  return parsed;
}

// Addresses whose load yields a response that WebKit shows us before it commits the document.
bool answered_by_a_response(const url::Url& url) {
  const std::string& scheme = url.scheme();
  return scheme == "http" || scheme == "https" || scheme == kAssetScheme;
}

// A navigation the user asked for (a link, a form, back and forward, a reload) is judged before it
// is requested, whichever frame it is in, so that no address the window refuses is ever fetched by
// it (a one-time sign-in link must reach the system browser unused).
bool asked_for_by_the_user(WebKitNavigationAction* action) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return true;
    default:
      return false;
  }
}

// WebKitGTK asks about navigations of the main frame and of every iframe alike, and tells which
// frame a load is for only once its response is in. So any other load of a web address (a page's
// script, an iframe's own address, a redirect) is judged when its response arrives, and only for
// the main frame's document: an iframe of another site loads in its page, as it would in a
// browser, and the main frame still never shows an address the window refuses (the refused
// response is never committed). Addresses without a response (mailto:, tel:, the deep-link scheme
// and the like) are judged at once, whichever frame asks.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  std::optional<url::Url> parsed;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    parsed = request_url(webkit_navigation_action_get_request(action), "navigation");
    if (parsed && answered_by_a_response(*parsed) && !asked_for_by_the_user(action)) {
      return FALSE;  // judged at the response
    }
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    parsed = request_url(webkit_response_policy_decision_get_request(response), "navigation");
    if (parsed && !answered_by_a_response(*parsed)) return FALSE;  // judged at the navigation
  } else {
    return FALSE;  // new windows go to "create"
  }
  if (parsed &&
      window_ref_of(data)->backend->events().navigation_requested(window_ref_of(data)->id, *parsed) == Decision::allow) {
    // A response of the main frame that may go on still gets WebKit's own choice (show or
    // download), so only an action is settled here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// A main-frame load of a web address that fails before its response (no such host, refused) never
// reached the response check: judge it now, so that an address the window refuses goes where the
// handler sends it instead of an error page. Loads that the policy or the user cancelled are done.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri, GError* error, gpointer data) {
  auto* ref = window_ref_of(data);
  if (WindowEntry* entry = ref->backend->window_entry(ref->id)) entry->load_failed = true;
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    return FALSE;
  }
  auto parsed = url::Url::parse(failing_uri ? failing_uri : "");
  if (!parsed || !answered_by_a_response(*parsed)) return FALSE;
  // Refused: the handler has dealt with it, and the window keeps its page without an error page.
  return ref->backend->events().navigation_requested(ref->id, *parsed) == Decision::allow ? FALSE : TRUE;
}

// Every window.open and every link aimed at a new window comes here. The handler decides what
// happens; the web view itself never opens a window, so the page gets no window object back.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  auto parsed = url::Url::parse(uri && *uri ? uri : "about:blank");
  if (!parsed) {
    log::warn(kTarget, "new window for an address that is not a URL refused: {}", uri ? uri : "");
    return nullptr;
  }
  NewWindowResponse response =
      window_ref_of(data)->backend->events().new_window_requested(window_ref_of(data)->id, *parsed, WindowFeatures{});
  if (response.kind == NewWindowResponse::Kind::allow) {
    log::debug(kTarget, "a new window for {} was allowed, but web views here open none themselves", parsed->href());
  }
  return nullptr;
}

// A load is reported as started once it commits, so that a navigation refused at its response, or
// one that failed, reports nothing; WebKit's own "finished" after a failure is not reported either.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  WindowEntry* entry = window_ref_of(data)->backend->window_entry(window_ref_of(data)->id);
  if (!entry) return;
  if (event == WEBKIT_LOAD_STARTED) {
    entry->load_failed = false;
    return;
  }
  if (event == WEBKIT_LOAD_FINISHED && entry->load_failed) return;
  if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  auto parsed = url::Url::parse(uri ? uri : "");
  if (!parsed) return;
  PageLoadEvent kind = event == WEBKIT_LOAD_COMMITTED ? PageLoadEvent::started : PageLoadEvent::finished;
  if (kind == PageLoadEvent::started && parsed->scheme() != kAssetScheme) restore_acceleration(*entry);
  log::debug(kTarget, "page load {}: {}", kind == PageLoadEvent::started ? "started" : "finished", parsed->href());
  window_ref_of(data)->backend->events().page_load(window_ref_of(data)->id, *parsed, kind);
}

// The reply goes back on the main thread, and the message is released there too.
class PendingReply {
 public:
  PendingReply(GtkBackend* backend, WebKitUserMessage* message)
      : backend_(backend), message_(static_cast<WebKitUserMessage*>(g_object_ref_sink(message))) {}
  ~PendingReply() {
    if (backend_->is_main_thread()) return;
    WebKitUserMessage* message = message_.release();
    if (!backend_->post([message] { GObjectPtr<WebKitUserMessage> released(message); })) message_.reset(message);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  WebKitUserMessage* message() const { return message_.get(); }

 private:
  GtkBackend* backend_;
  GObjectPtr<WebKitUserMessage> message_;
};

void send_reply(WebKitUserMessage* message, const InvokeAnswer& answer) {
  GVariant* parameters = new_reply_parameters(answer.ok, answer.ok ? answer.json_text() : answer.error);
  webkit_user_message_send_reply(message, webkit_user_message_new(kInvokeReplyMessage, parameters));
}

// The address a call is judged by. Calls come in runs from one document, so the address parsed
// last is kept: the next call from the same document pays a comparison and a copy, not a parse.
std::optional<url::Url> frame_url_of(const InvokeRequest& request) {
  if (request.current_url != request.document_url) {
    return calling_frame_url(request.current_url, request.document_url);
  }
  struct Parsed {
    std::string text;
    std::optional<url::Url> url;
  };
  static thread_local std::optional<Parsed> last;  // invokes arrive on the main thread
  if (!last || last->text != request.document_url) {
    last = Parsed{std::string(request.document_url), url::Url::parse(request.document_url)};
  }
  return last->url;
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), kInvokeMessage) != 0) return FALSE;
  GtkBackend* backend = window_ref_of(data)->backend;
  auto pending = std::make_shared<PendingReply>(backend, message);
  Responder::Deliver deliver = [backend, pending](InvokeAnswer answer) {
    if (backend->is_main_thread()) {
      send_reply(pending->message(), answer);
    } else {
      backend->post([pending, answer = std::move(answer)] { send_reply(pending->message(), answer); });
    }
  };

  auto request = read_invoke_message(webkit_user_message_get_parameters(message));
  if (!request) {
    deliver(InvokeAnswer{false, nullptr, request.error()});
    return TRUE;
  }
  // Nearly every call comes from a frame whose address has not moved since the bridge was put in:
  // then one address, usually parsed already, judges it.
  auto frame_url = frame_url_of(*request);
  if (!frame_url) {
    // An invoke without a judgeable origin reaches no command.
    deliver(InvokeAnswer{false, nullptr, acl::not_allowed_message(request->command)});
    return TRUE;
  }
  auto args = read_invoke_args(request->command, request->args_json);
  if (!args) {
    deliver(InvokeAnswer{false, nullptr, args.error()});
    return TRUE;
  }
  IncomingInvoke invoke{std::string(request->command), std::move(*args), std::move(*frame_url), request->main_frame,
                        std::move(deliver)};
  backend->events().invoke(window_ref_of(data)->id, std::move(invoke));
  return TRUE;
}

// window.close() from the page is a close request like the window's close button.
void on_close(WebKitWebView*, gpointer data) { window_ref_of(data)->backend->events().close_requested(window_ref_of(data)->id); }

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED            ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                         : "was ended";
  const char* uri = webkit_web_view_get_uri(view);
  log::warn(kTarget, "the web process of {} {}", uri ? uri : "a page", why);
}

}  // namespace

void defer_acceleration(WindowEntry& entry) {
  WebKitSettings* settings = webkit_web_view_get_settings(entry.view);
  entry.deferred_acceleration = webkit_settings_get_hardware_acceleration_policy(settings);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

void restore_acceleration(WindowEntry& entry) {
  if (!entry.deferred_acceleration) return;
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(entry.view), *entry.deferred_acceleration);
  entry.deferred_acceleration.reset();
}

void GtkBackend::connect_view_signals(WindowEntry& entry) {
  auto connect = [&](const char* signal, GCallback callback) {
    connect_window_handler(this, entry, entry.view, signal, callback);
  };
  connect("decide-policy", G_CALLBACK(on_decide_policy));
  connect("create", G_CALLBACK(on_create));
  connect("load-changed", G_CALLBACK(on_load_changed));
  connect("load-failed", G_CALLBACK(on_load_failed));
  connect("user-message-received", G_CALLBACK(on_user_message));
  connect("close", G_CALLBACK(on_close));
  g_signal_connect(entry.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
}

}  // namespace quillmore::framework::gtk

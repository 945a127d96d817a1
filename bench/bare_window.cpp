// The baseline: a GTK window of the main window's size with one WebKitGTK web view that loads the
// given HTML file under a scheme of its own, as the program serves its start page. It prints
// "page load finished" once the page has loaded, like the program's log, and then idles.
//
//   bare-webview-window <page.html>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

gchar* page_bytes = nullptr;
gsize page_size = 0;

void serve(WebKitURISchemeRequest* request, gpointer) {
  GBytes* bytes = g_bytes_new_static(page_bytes, page_size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(page_size));
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  static bool reported = false;
  if (event != WEBKIT_LOAD_FINISHED || reported) return;
  reported = true;
  std::printf("page load finished: %s\n", webkit_web_view_get_uri(view));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2 || !g_file_get_contents(argv[1], &page_bytes, &page_size, nullptr)) {
    std::fprintf(stderr, "usage: bare-webview-window <page.html>\n");
    return 2;
  }
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench-page", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench-page");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench-page");
  webkit_security_manager_register_uri_scheme_as_local(security, "bench-page");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare web view");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "bench-page://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

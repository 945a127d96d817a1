// The baselines: a GTK window of the main window's size with one WebKitGTK web view that loads
// the given address directly (the dashboard, where the program goes through its start page first).
// It prints "page load finished: <address>" once the page has loaded, like the program's log, and
// then idles.
//
//   bare-webview-window [--bridge] <address>
//
// With --bridge it is also a bare bridge: its web-process extension (bare_bridge_extension.cpp,
// loaded from the folder "bare-bridge-webext" beside this program) gives every page
// `window.__QUILLMORE__.invoke(command, args)`. Each call crosses to this process as a WebKit user
// message, like the program's, and is answered here at once with null, without being looked at:
// what remains is the cost of the channel, which the program pays as well.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kInvokeMessage = "bare.invoke";
constexpr const char* kReplyMessage = "bare.invoke.reply";

std::string extension_folder() {
  gchar* program = g_file_read_link("/proc/self/exe", nullptr);
  gchar* folder = g_path_get_dirname(program ? program : ".");
  std::string path = std::string(folder) + "/bare-bridge-webext";
  g_free(folder);
  g_free(program);
  return path;
}

void on_initialize_web_extensions(WebKitWebContext* context, gpointer folder) {
  webkit_web_context_set_web_extensions_directory(context, static_cast<const std::string*>(folder)->c_str());
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kInvokeMessage) != 0) return FALSE;
  // Both the parameters and the reply are floating: the reply takes the parameters and the send
  // takes the reply.
  webkit_user_message_send_reply(message, webkit_user_message_new(kReplyMessage, g_variant_new("(bs)", TRUE, "null")));
  return TRUE;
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
  const bool bridge = argc == 3 && std::string(argv[1]) == "--bridge";
  if (argc != 2 && !bridge) {
    std::fprintf(stderr, "usage: bare-webview-window [--bridge] <address>\n");
    return 2;
  }
  static const std::string folder = extension_folder();
  if (bridge) {
    g_signal_connect(webkit_web_context_get_default(), "initialize-web-extensions",
                     G_CALLBACK(on_initialize_web_extensions), const_cast<std::string*>(&folder));
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), bridge ? "Bare bridge" : "Bare web view");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  if (bridge) g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, argv[argc - 1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

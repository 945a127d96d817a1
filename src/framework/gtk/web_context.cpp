// The web context that every window's web view shares: the embedded assets under the framework's
// own scheme, the web-process extension that carries page commands, where the web views keep
// their data, and downloads.

#include <fmt/format.h>

#include <system_error>

#include "framework/assets.h"
#include "framework/gtk/backend_impl.h"
#include "framework/gtk/gobject_ptr.h"
#include "log/log.h"

namespace quillmore::framework::gtk {

namespace {

void finish_not_found(WebKitURISchemeRequest* request, const std::string& message) {
  ErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto parsed = url::Url::parse(uri ? uri : "");
  // Only the framework's own host exists under its scheme.
  if (!parsed || parsed->hostname() != kAssetHost) {
    finish_not_found(request, fmt::format("no such asset: {}", uri ? uri : ""));
    return;
  }
  std::string path = parsed->pathname() + parsed->search();
  auto asset = backend->events().asset(path);
  if (!asset) {
    log::debug(kTarget, "asset {} not served: {}", path, asset.error());
    finish_not_found(request, asset.error());
    return;
  }
  // The body is decompressed anew for every request and handed over as it is.
  auto* body = new std::string(std::move(asset->body));
  BytesPtr bytes(g_bytes_new_with_free_func(body->data(), body->size(),
                                           [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), gint64(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  static_cast<GtkBackend*>(data)->download_started(download);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  return static_cast<GtkBackend*>(data)->download_decide_destination(download, suggested);
}

void on_download_failed(WebKitDownload* download, GError*, gpointer data) {
  static_cast<GtkBackend*>(data)->download_failed(download);
}

void on_download_finished(WebKitDownload* download, gpointer data) {
  static_cast<GtkBackend*>(data)->download_finished(download);
}

std::filesystem::path program_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

std::filesystem::path GtkBackend::web_extension_dir() const {
  if (!options_.web_extension_dir.empty()) return options_.web_extension_dir;
  return program_dir() / "quillmore-webext";
}

base::Status GtkBackend::ensure_web_context() {
  if (web_context_) return {};
  std::string prgname = g_get_prgname() ? g_get_prgname() : "quillmore";
  // Cookies and site data live with the user's other data of this program, so that a sign-in
  // lasts from one run to the next.
  std::string data_dir = (std::filesystem::path(g_get_user_data_dir()) / prgname / "webview").string();
  std::string cache_dir = (std::filesystem::path(g_get_user_cache_dir()) / prgname / "webview").string();
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr));
  web_context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  std::string cookies = (std::filesystem::path(data_dir) / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data.get()),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  auto extension_dir = web_extension_dir();
  std::error_code ec;
  if (!std::filesystem::is_directory(extension_dir, ec)) {
    log::warn(kTarget, "no web-process extension in {}: pages cannot invoke commands", extension_dir.string());
  }
  webkit_web_context_set_web_extensions_directory(web_context_.get(), extension_dir.c_str());

  std::string scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(web_context_.get(), scheme.c_str(), serve_asset, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  // Secure, so that the start page is a secure context like the https dashboard; CORS-enabled, so
  // that its requests carry an origin; local, so that no remote page can load or frame it.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());

  download_started_ = SignalConnection(
      web_context_.get(), g_signal_connect(web_context_.get(), "download-started", G_CALLBACK(on_download_started), this));
  return {};
}

// --- downloads -----------------------------------------------------------------------------------

void GtkBackend::download_started(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  WindowEntry* entry = view ? window_of_view(view) : nullptr;
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!entry || !uri) {
    // A download that no window of ours started has no one to decide where it goes.
    webkit_download_cancel(download);
    return;
  }
  DownloadEntry& added = downloads_[download];
  added.window = entry->id;
  added.url = uri;
  added.download = ref_object(download);
  auto connect = [&](const char* signal, GCallback callback) {
    added.signals.emplace_back(download, g_signal_connect(download, signal, callback, this));
  };
  connect("decide-destination", G_CALLBACK(on_decide_destination));
  connect("failed", G_CALLBACK(on_download_failed));
  connect("finished", G_CALLBACK(on_download_finished));
}

gboolean GtkBackend::download_decide_destination(WebKitDownload* download, const char* suggested) {
  auto it = downloads_.find(download);
  if (it == downloads_.end()) return FALSE;
  DownloadEntry& entry = it->second;
  auto url = url::Url::parse(entry.url);
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::filesystem::path folder = downloads ? downloads : (std::filesystem::path(g_get_home_dir()) / "Downloads");
  std::filesystem::path proposed = folder / std::filesystem::path(suggested ? suggested : "").filename();
  DownloadRequested request{url ? *url : url::Url(), proposed, nullptr};
  if (!url || events_->download_requested(entry.window, request) == Decision::block) {
    entry.refused = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  // The web view writes only into a folder of this user alone, so that no link or file another
  // program puts under the destination's name can be written through or replaced; the finished
  // file is placed from there without replacing anything.
  auto writing = DownloadFolder::beside(request.destination);
  ErrorPtr error;
  CharPtr uri;
  if (writing) {
    uri.reset(g_filename_to_uri(writing->file_for(request.destination).c_str(), nullptr, error.out()));
  }
  if (!writing || !uri) {
    log::warn(kTarget, "download {} not started: {}", entry.url,
              !writing ? writing.error() : (error ? error->message : request.destination.string()));
    entry.failed = true;
    entry.destination = request.destination;
    webkit_download_cancel(download);
    return TRUE;
  }
  entry.destination = request.destination;
  entry.place = std::move(request.place);
  entry.writing.emplace(std::move(*writing));
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void GtkBackend::download_failed(WebKitDownload* download) {
  auto it = downloads_.find(download);
  if (it != downloads_.end()) it->second.failed = true;
}

void GtkBackend::download_finished(WebKitDownload* download) {
  auto it = downloads_.find(download);
  if (it == downloads_.end()) return;
  // The entry goes when this handler ends: its handlers are disconnected and the download released.
  DownloadEntry entry = std::move(it->second);
  downloads_.erase(it);
  if (entry.refused) return;
  DownloadFinished finished;
  finished.url = entry.url;
  finished.success = !entry.failed && entry.writing.has_value();
  if (finished.success) {
    const std::filesystem::path written = entry.writing->file_for(entry.destination);
    if (auto placed = place_download(entry.place, written, entry.destination)) {
      finished.path = *placed;
    } else {
      log::warn(kTarget, "download {} not saved: {}", entry.url, placed.error());
      finished.success = false;
    }
  }
  if (!finished.success && !entry.destination.empty()) finished.path = entry.destination;
  entry.writing.reset();  // the private folder goes, with whatever a failed download left in it
  events_->download_finished(entry.window, finished);
}

void GtkBackend::cancel_downloads() {
  std::map<WebKitDownload*, DownloadEntry> running;
  running.swap(downloads_);
  for (auto& [download, entry] : running) {
    // No word about the end reaches the handlers any more: the process goes first.
    entry.signals.clear();
    webkit_download_cancel(download);
  }
  // Their folders go with the entries; the network process's writes go to files no longer there.
}

}  // namespace quillmore::framework::gtk

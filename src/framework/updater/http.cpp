#include "framework/updater/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdio>
#include <memory>

#include "framework/http_request.h"

namespace quillmore::framework {

namespace {

constexpr std::size_t kMaxManifestBytes = 1 << 20;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string_view reason_phrase(long code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

// A handle with what every updater request shares: verified TLS, the given schemes only (redirects
// too), the application's user agent, bounded waits for a stalled peer.
base::Result<CurlRequest> new_request(const std::string& url, const char* protocols, const UpdateHttpOptions& options) {
  auto curl = new_http_request(url, protocols, options.ca_file);
  if (!curl) return curl;
  if (!options.user_agent.empty()) curl_easy_setopt(curl->get(), CURLOPT_USERAGENT, options.user_agent.c_str());
  // A transfer that moves less than a byte a second for a minute has stalled.
  curl_easy_setopt(curl->get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl->get(), CURLOPT_LOW_SPEED_TIME, 60L);
  return curl;
}

std::string transfer_error(std::string_view what, CURLcode code, const char* detail) {
  return fmt::format("{} failed: {}", what, detail[0] != '\0' ? detail : curl_easy_strerror(code));
}

struct ManifestSink {
  std::string body;
  bool too_large = false;
};

std::size_t write_manifest(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<ManifestSink*>(user);
  const std::size_t bytes = size * count;
  if (sink->body.size() + bytes > kMaxManifestBytes) {
    sink->too_large = true;
    return 0;
  }
  sink->body.append(data, bytes);
  return bytes;
}

struct ArchiveSink {
  std::FILE* file = nullptr;
  CURL* curl = nullptr;
  const OnDownloadChunk* on_chunk = nullptr;
  std::uint64_t limit = 0;
  std::uint64_t written = 0;
  bool write_failed = false;
  bool too_large = false;
};

// "2 GiB", "256 MiB", "1000 bytes".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30, kMiB = std::uint64_t{1} << 20;
  if (bytes >= kGiB && bytes % kGiB == 0) return fmt::format("{} GiB", bytes >> 30);
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes >> 20);
  return fmt::format("{} bytes", bytes);
}

std::size_t write_archive(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<ArchiveSink*>(user);
  const std::size_t bytes = size * count;
  // Only a successful answer's body is the archive; an error page is never kept.
  long status = 0;
  curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return bytes;
  // libcurl's own limit stops only a body whose length is announced.
  if (bytes > sink->limit - sink->written) {
    sink->too_large = true;
    return 0;
  }
  sink->written += bytes;
  if (std::fwrite(data, 1, bytes, sink->file) != bytes) {
    sink->write_failed = true;
    return 0;
  }
  if (*sink->on_chunk) {
    curl_off_t length = -1;
    curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    (*sink->on_chunk)(bytes, length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  }
  return bytes;
}

}  // namespace

std::string http_status_text(long code) { return fmt::format("{} {}", code, reason_phrase(code)); }

base::Result<std::string> fetch_release_manifest(const std::string& url, const UpdateHttpOptions& options) {
  // The manifest decides what is installed: HTTPS only, every redirect on the way included.
  auto curl = new_request(url, "https", options);
  if (!curl) return base::error(curl.error());
  CURL* c = curl->get();
  CurlHeaders headers(curl_slist_append(nullptr, "Accept: application/json"));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 120L);
  ManifestSink sink;
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_manifest);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  CURLcode code = curl_easy_perform(c);
  if (sink.too_large) return base::error("the release manifest is larger than 1 MiB");
  if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    return base::error(fmt::format("the release manifest is fetched over HTTPS only, redirects included ({})",
                                   detail[0] != '\0' ? detail : curl_easy_strerror(code)));
  }
  if (code != CURLE_OK) return base::error(transfer_error("the release manifest request", code, detail));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    return base::error(fmt::format("Manifest request failed with status: {}", http_status_text(status)));
  }
  return std::move(sink.body);
}

base::Status download_update_archive(const std::string& url, const std::filesystem::path& file,
                                     const UpdateHttpOptions& options, const OnDownloadChunk& on_chunk) {
  // A plain HTTP archive is allowed (with a warning by the caller): its signature protects it.
  auto curl = new_request(url, "http,https", options);
  if (!curl) return base::error(curl.error());
  CURL* c = curl->get();
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wb"));
  if (!out) return base::error(fmt::format("cannot write the update archive to {}", file.string()));
  CurlHeaders headers(curl_slist_append(nullptr, "Accept: application/octet-stream"));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_archive_bytes));
  ArchiveSink sink;
  sink.file = out.get();
  sink.curl = c;
  sink.on_chunk = &on_chunk;
  sink.limit = options.max_archive_bytes;
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_archive);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  CURLcode code = curl_easy_perform(c);
  if (sink.write_failed) return base::error(fmt::format("cannot write the update archive to {}", file.string()));
  if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return base::error(fmt::format("the update archive is larger than {}", size_text(options.max_archive_bytes)));
  }
  if (code != CURLE_OK) return base::error(transfer_error("the download", code, detail));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    return base::error(fmt::format("Download request failed with status: {}", http_status_text(status)));
  }
  if (std::fflush(out.get()) != 0 || std::fclose(out.release()) != 0) {
    return base::error(fmt::format("cannot write the update archive to {}", file.string()));
  }
  return {};
}

}  // namespace quillmore::framework

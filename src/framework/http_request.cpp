#include "framework/http_request.h"

#include <fmt/format.h>

namespace quillmore::framework {

bool http_library_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

std::string application_user_agent(std::string_view version, std::string_view platform) {
  return fmt::format("Quillmore-Desktop/{} ({})", version, platform);
}

base::Result<CurlRequest> new_http_request(const std::string& url, const char* protocols,
                                           const std::optional<std::filesystem::path>& ca_file) {
  if (!http_library_ready()) return base::error("the HTTP library cannot be initialised");
  CurlRequest curl(curl_easy_init());
  if (!curl) return base::error("cannot create an HTTP request");
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file->c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  return curl;
}

}  // namespace quillmore::framework

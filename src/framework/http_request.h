#pragma once
// libcurl requests as the application makes them (the updater, the install report): libcurl set up
// once, TLS peers and host names always verified, redirects followed within the allowed schemes.

#include <curl/curl.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillmore::framework {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlRequest = std::unique_ptr<CURL, CurlDeleter>;
using CurlHeaders = std::unique_ptr<curl_slist, CurlDeleter>;

// libcurl's one initialisation in the process; false when it failed. It must run before any other
// thread uses libcurl (its TLS library sets itself up there), so the application calls it while it
// is built, on the main thread; later calls only answer.
bool http_library_ready();

// The user agent of the application's requests: "Quillmore-Desktop/{version} ({platform})".
std::string application_user_agent(std::string_view version, std::string_view platform);

// A request for `url` over the schemes `protocols` ("https", "http,https"), redirects included,
// verified against the system's certificate authorities or, for a test, `ca_file`. Verification
// is never turned off.
base::Result<CurlRequest> new_http_request(const std::string& url, const char* protocols,
                                           const std::optional<std::filesystem::path>& ca_file);

}  // namespace quillmore::framework

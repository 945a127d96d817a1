/*
 * Sends the install report once from the report thread. After a fixed wait on the given clock,
 * post_json posts the body with a 20-second limit and returns the answer's status or the transport
 * error. Only a 204 leads to write_flag, which creates the flag file that prepare_install_ping
 * looks for at the next start. Any other outcome is logged and leaves no flag, so the next launch
 * tries again.
 */
#include "install/send_install_ping.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "base/result.h"
#include "base/unique_fd.h"
#include "framework/http_request.h"
#include "log/log.h"

namespace quillmore::install {

namespace {

constexpr std::string_view kTarget = "quillmore_desktop_lib::install";

// The answer's body is never read.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// The status of the answer, whatever it is, or the transport failure's text.
base::Result<long> post_json(const std::string& address, const std::string& user_agent, const std::string& body,
                             const SendOptions& options) {
  // The report goes to the accounts service over HTTPS only, redirects included.
  auto curl = framework::new_http_request(address, "https", options.ca_file);
  if (!curl) return base::error(curl.error());
  framework::CurlHeaders headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  char detail[CURL_ERROR_SIZE] = {};
  CURL* c = curl->get();
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  // CURLOPT_POSTFIELDS does not copy the data, so `body` has to stay alive until curl_easy_perform
  // returns, which it does as the caller's reference.
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
  const CURLcode code = curl_easy_perform(c);
  // Curl's error buffer holds the more specific text when it was filled; otherwise the generic
  // text for the code is used.
  if (code != CURLE_OK) return base::error(detail[0] != '\0' ? detail : curl_easy_strerror(code));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

base::Status write_flag(const std::filesystem::path& flag_path) {
  base::UniqueFd fd(::open(flag_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return base::error(std::system_category().message(errno));
  if (::write(fd.get(), "1", 1) != 1) return base::error(std::system_category().message(errno));
  // A failing close is reported like a failing write.
  if (fd.close() != 0) return base::error(std::system_category().message(errno));
  return {};
}

}  // namespace

void send_install_ping(const std::string& address, const InstallReport& report, const std::filesystem::path& flag_path,
                       base::Clock& clock, const SendOptions& options) {
  clock.sleep_for(std::chrono::seconds(8));
  auto status = post_json(address, report_user_agent(report), report_body(report), options);
  if (!status) {
    log::debug(kTarget, "install ping failed: {}; trying again at the next launch", status.error());
    return;
  }
  // Any other status, 200 included, leaves no flag.
  if (*status != 204) {
    log::warn(kTarget, "install ping answered {}; trying again at the next launch", *status);
    return;
  }
  std::error_code ignored;
  // A failure here is ignored; write_flag's open then fails and reports it.
  std::filesystem::create_directories(flag_path.parent_path(), ignored);
  if (auto written = write_flag(flag_path); !written) {
    log::warn(kTarget, "install announced, but the flag could not be written: {}", written.error());
  } else {
    log::info(kTarget, "install announced");
  }
}

}  // namespace quillmore::install

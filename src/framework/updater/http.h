#pragma once
// The updater's HTTP requests over libcurl. TLS peers and host names are always verified, against
// the system's certificate authorities unless a test names its own bundle.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillmore::framework {

struct UpdateHttpOptions {
  // Test hook: the certificate authorities to trust in place of the system's. Verification itself
  // is never turned off.
  std::optional<std::filesystem::path> ca_file;
  // The archive's largest size, whether or not the server announces a length.
  std::uint64_t max_archive_bytes = std::uint64_t{2} << 30;
  // Sent as User-Agent when not empty.
  std::string user_agent;
};

// "404 Not Found"; a code without a standard reason phrase: "599 <unknown status code>".
std::string http_status_text(long code);

// Fetches the release manifest (at most 1 MiB) over HTTPS only, redirects included.
base::Result<std::string> fetch_release_manifest(const std::string& url, const UpdateHttpOptions& options);

// Fetches the update archive into `file` (created or truncated) with "Accept:
// application/octet-stream", over HTTPS or plain HTTP (the signature protects it); on_chunk gets
// each chunk's size and the total when the server tells it. Fails with "Download request failed
// with status: {}" outside 200 to 299, and with "the update archive is larger than {}" beyond
// options.max_archive_bytes.
using OnDownloadChunk = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
base::Status download_update_archive(const std::string& url, const std::filesystem::path& file,
                                     const UpdateHttpOptions& options, const OnDownloadChunk& on_chunk);

}  // namespace quillmore::framework

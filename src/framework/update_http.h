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
};

// "404 Not Found"; a code without a standard reason phrase: "599 <unknown status code>".
std::string http_status_text(long code);

// Fetches the release manifest (at most 1 MiB).
base::Result<std::string> fetch_release_manifest(const std::string& url, const UpdateHttpOptions& options);

// Fetches the update archive into `file` (created or truncated) with "Accept:
// application/octet-stream"; on_chunk gets each chunk's size and the total when the server tells
// it. Fails with "Download request failed with status: {}" outside 200 to 299.
using OnDownloadChunk = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
base::Status download_update_archive(const std::string& url, const std::filesystem::path& file,
                                     const UpdateHttpOptions& options, const OnDownloadChunk& on_chunk);

}  // namespace quillmore::framework

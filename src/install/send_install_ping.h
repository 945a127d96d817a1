#pragma once
// The install report's one attempt, on its own thread.

#include <filesystem>
#include <optional>
#include <string>

#include "base/clock.h"
#include "install/install_report.h"

namespace quillmore::install {

struct SendOptions {
  // Test hook: the certificate authorities to trust in place of the system's. TLS peers and host
  // names are verified either way.
  std::optional<std::filesystem::path> ca_file;
};

// Waits 8 s on `clock`, posts the report once (20 s deadline) and, only when the answer is 204,
// writes "1" to `flag_path`, creating its parent folders. Every outcome is logged; nothing is
// retried.
void send_install_ping(const std::string& address, const InstallReport& report, const std::filesystem::path& flag_path,
                       base::Clock& clock, const SendOptions& options = {});

}  // namespace quillmore::install

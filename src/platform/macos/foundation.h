#pragma once
// The Foundation calls the shell makes, modelled in process. On Linux an installed copy is the
// application bundle: its main bundle's identifier comes from the bundle information file beside
// the program (bundle_info.h). A program run from the build tree has none, unless a test gives it
// one to run the bundle paths.

#include <optional>
#include <string>

namespace quillmore::platform::macos {

// NSBundle.mainBundle.bundleIdentifier; nullopt outside a bundle.
std::optional<std::string> main_bundle_identifier();
// Test hook: pretend to run inside a bundle with this identifier (nullopt: outside), whatever
// lies beside the program.
void set_main_bundle_identifier(std::optional<std::string> identifier);

struct OperatingSystemVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};
// NSProcessInfo.processInfo.operatingSystemVersion; the stand-in reports 14.0.0 unless a test set
// another.
OperatingSystemVersion operating_system_version();
void set_operating_system_version(OperatingSystemVersion version);

// [[NSUUID UUID] UUIDString]: a random (version 4) UUID in upper-case hexadecimal.
std::string uuid_string();

// pthread_main_np: whether the calling thread is the one marked as main (the thread that first
// called mark_main_thread), or, while none is marked, the process's first thread (the framework's
// main thread in the shell, and the test's in headless tests).
bool is_main_thread();
void mark_main_thread();

}  // namespace quillmore::platform::macos

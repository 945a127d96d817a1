/*
 * Keeps process-wide answers to Foundation-style queries behind one mutex: a test override for the
 * bundle identifier, the reported OS version and the marked main thread. main_bundle_identifier
 * prefers the override and otherwise falls back to installed_bundle. uuid_string draws random
 * UUIDs from a generator kept per thread.
 */
#include "platform/macos/foundation.h"

#include <fmt/format.h>

#include <mutex>
#include <random>
#include <thread>

#include <unistd.h>

#include "platform/macos/bundle_info.h"

namespace quillmore::platform::macos {

namespace {
std::mutex mutex;
// What a test set, when it did; otherwise the installed copy's bundle information decides.
std::optional<std::optional<std::string>> bundle_identifier_for_tests;
OperatingSystemVersion os_version{14, 0, 0};
std::optional<std::thread::id> main_thread;
}  // namespace

std::optional<std::string> main_bundle_identifier() {
  {
    std::lock_guard lock(mutex);
    // A set outer optional means a test has spoken, even if it said nullopt (outside a bundle), so
    // the installed file is not consulted.
    if (bundle_identifier_for_tests) return *bundle_identifier_for_tests;
  }
  // Called outside the lock: on first use installed_bundle may read and parse a file, under its
  // own once guard.
  auto bundle = installed_bundle();
  if (!bundle) return std::nullopt;
  return bundle->identifier;
}

void set_main_bundle_identifier(std::optional<std::string> identifier) {
  std::lock_guard lock(mutex);
  bundle_identifier_for_tests = std::move(identifier);
}

OperatingSystemVersion operating_system_version() {
  std::lock_guard lock(mutex);
  return os_version;
}

void set_operating_system_version(OperatingSystemVersion version) {
  std::lock_guard lock(mutex);
  os_version = version;
}

std::string uuid_string() {
  // thread_local, so no two threads share a generator and none needs the lock; each thread seeds
  // its own once from random_device.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::uint64_t high = random();
  std::uint64_t low = random();
  high = (high & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
  low = (low & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;    // the RFC 4122 variant
  // Printed as 8-4-4-4-12 upper-case hex digits, 36 characters in all, cut from the high and low
  // 64-bit halves.
  return fmt::format("{:08X}-{:04X}-{:04X}-{:04X}-{:012X}", high >> 32, (high >> 16) & 0xFFFF, high & 0xFFFF, low >> 48,
                     low & 0xFFFFFFFFFFFFull);
}

bool is_main_thread() {
  std::lock_guard lock(mutex);
  if (main_thread) return *main_thread == std::this_thread::get_id();
  // Unmarked, it is what pthread_main_np answers: the process's first thread.
  return ::gettid() == ::getpid();
}

void mark_main_thread() {
  std::lock_guard lock(mutex);
  // Only the first mark counts; later calls, from any thread, change nothing.
  if (!main_thread) main_thread = std::this_thread::get_id();
}

}  // namespace quillmore::platform::macos

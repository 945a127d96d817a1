#pragma once
// One running instance per user: a later launch hands its arguments and working folder to the
// running instance and then ends with status 0. A later launch never runs beside the instance
// that holds the socket: when that one does not take the launch, the launch ends with status 1.
//
// The instances meet at a Unix socket, <runtime_dir>/<app_id>.sock. The folder must be private
// to the user: owned by them and closed to everyone else (mode 0700), since whoever can reach the
// socket can drive the running instance. It is created with mode 0700 when missing, and refused
// when it is a symbolic link, not owned by this user or open to others. The caller picks the
// folder: $XDG_RUNTIME_DIR, or when that is unset /tmp/<app>-<uid> (which the same checks guard
// against a folder planted there by someone else).
//
// Beside the socket lies <app_id>.lock. Deciding between connecting and binding happens under a
// lock on it, so launches that race end with exactly one primary, and a socket whose instance has
// died (connection refused) is removed and bound anew. The lock file itself stays: removing it
// would reopen the race it closes.
//
// Both ends check who is on the other side (SO_PEERCRED): the primary drops connections from
// other users, and a second launch refuses to hand its arguments to a socket served by another
// user.
//
// The primary reads all its connections at once, each against its own deadline, so that
// connections that send nothing cannot hold up a launch behind them.

#include "base/result.h"
#include "base/unique_fd.h"
#include "framework/plugins/single_instance/second_launch_message.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillmore::framework::plugins {

class SingleInstance;

struct AcquireResult {
  // Set when this process became the primary instance.
  std::unique_ptr<SingleInstance> primary;
  // Set when another instance serves the socket but did not take this launch (it did not answer
  // in time, kept dropping it, or the arguments exceed what it accepts): why. The caller then ends
  // with status 1, since two instances would write the same settings and window-state files.
  std::optional<std::string> not_handed_over;

  // Another instance runs and has received this launch's arguments: the caller ends with status 0.
  bool handed_over() const { return primary == nullptr && !not_handed_over; }
};

class SingleInstance {
 public:
  // How long either end waits for the other before it gives up on a hand-over, unless acquire is
  // given another limit; the primary counts it for each connection from the moment it accepted it.
  static constexpr std::chrono::milliseconds hand_over_timeout{5000};
  // Connections the primary reads at once; further ones wait in the socket's backlog.
  static constexpr std::size_t max_connections = 32;

  // Becomes the primary instance, or hands `args` and `cwd` to the one that runs. The primary
  // calls `on_second_launch` on its listener thread, one later launch at a time, as soon as that
  // launch has been acknowledged. The callback must return promptly, as the listener serves no
  // other connection meanwhile, and must not destroy the SingleInstance. Fails only when the guard
  // cannot be set up and no running instance was reached. `timeout` is the hand-over limit of this
  // end, for a later launch and for the primary alike.
  static base::Result<AcquireResult> acquire(std::string app_id, std::filesystem::path runtime_dir,
                                             std::vector<std::string> args, std::string cwd,
                                             std::function<void(SecondLaunch)> on_second_launch,
                                             std::chrono::milliseconds timeout = hand_over_timeout);

  static std::filesystem::path socket_path(const std::filesystem::path& runtime_dir, std::string_view app_id);

  // Stops the listener and removes the socket, unless it is no longer the one bound here.
  ~SingleInstance();

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance(std::filesystem::path socket_path, base::UniqueFd listener, dev_t device, ino_t inode,
                 base::UniqueFd lock, base::UniqueFd wake, std::function<void(SecondLaunch)> on_second_launch,
                 std::chrono::milliseconds timeout);
  void listen_loop();

  std::filesystem::path socket_path_;
  base::UniqueFd listener_;
  dev_t device_;
  ino_t inode_;
  base::UniqueFd lock_;
  base::UniqueFd wake_;  // an eventfd that the destructor signals to end the listener
  std::function<void(SecondLaunch)> on_second_launch_;
  std::chrono::milliseconds timeout_;
  std::thread thread_;
};

}  // namespace quillmore::framework::plugins

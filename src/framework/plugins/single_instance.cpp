/*
 * Keeps one running instance per app id and user. Under an flock on <app_id>.lock in the runtime
 * folder, acquire either connects to an existing <app_id>.sock and hands over this launch's
 * arguments and working folder, or removes a refused socket and binds its own. The primary then
 * runs a listener thread that accepts same-user connections, reads one framed launch within
 * hand_over_timeout, acknowledges it and passes it to the callback. An eventfd wakes that thread
 * on destruction, and the socket is then unlinked only if its device and inode are still the ones
 * bound here.
 */
#include "framework/plugins/single_instance.h"
#include "framework/log_targets.h"

#include "framework/plugins/atomic_file.h"
#include "log/log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

namespace quillmore::framework::plugins {
namespace {

constexpr std::string_view log_target = log_targets::single_instance;
// A primary that goes away while a launch is being handed over leaves that launch to try again,
// and then usually to become the primary itself.
constexpr int max_attempts = 3;
// Connections beyond this many pending ones may be refused by the kernel until the listener
// accepts.
constexpr int listen_backlog = 16;

using Deadline = std::chrono::steady_clock::time_point;

// Builds "what: reason" from an errno value; callers save errno before any call that could change
// it.
std::string system_error(std::string_view what, int error_number) {
  return std::string(what) + ": " + std::strerror(error_number);
}

// Asks the kernel for the uid of the process at the other end of a connected Unix socket; a failed
// query or a short result gives nullopt, which callers treat like a foreign user.
std::optional<uid_t> peer_uid(int fd) {
  struct ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
}

// The caller has checked that the path plus its terminating NUL fits sun_path, and the copy
// includes that NUL.
sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

// done: ready or complete; closed: peer ended; timed_out: deadline passed; interrupted: wake_fd
// signalled; failed: any other error.
enum class Io { done, closed, timed_out, interrupted, failed };

// Waits until `fd` is ready, the deadline passes, or `wake_fd` (when given) is signalled.
Io wait_ready(int fd, short events, Deadline deadline, int wake_fd) {
  for (;;) {
    // The time left is recomputed each round and rounded up, so a wait never ends early: 0.4 ms
    // left polls for 1 ms, and nothing left returns timed_out.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Io::timed_out;
    pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    // Without a wake_fd only the first entry is passed, so poll never sees the -1 descriptor.
    int ready = ::poll(fds, wake_fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Io::failed;
    }
    // Zero means the poll timeout elapsed; the next round reaches the deadline check.
    if (ready == 0) continue;
    // The wake-up is checked first, so a destructor's signal wins over pending data.
    if (wake_fd >= 0 && fds[1].revents != 0) return Io::interrupted;
    if (fds[0].revents != 0) return Io::done;  // errors and hang-ups show in the next read or write
  }
}

// Reads exactly `size` bytes from a nonblocking socket, waiting whenever it would block; short
// reads simply continue, and an end of stream or reset before the last byte counts as closed.
Io read_exact(int fd, char* out, size_t size, Deadline deadline, int wake_fd) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::recv(fd, out + got, size - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0 || errno == ECONNRESET) {
      return Io::closed;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto waited = wait_ready(fd, POLLIN, deadline, wake_fd); waited != Io::done) return waited;
    } else if (errno != EINTR) {
      return Io::failed;
    }
  }
  return Io::done;
}

Io write_all(int fd, std::string_view data, Deadline deadline, int wake_fd) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into EPIPE instead of a SIGPIPE that would end the
    // process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
    } else if (errno == EPIPE || errno == ECONNRESET) {
      return Io::closed;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto waited = wait_ready(fd, POLLOUT, deadline, wake_fd); waited != Io::done) return waited;
    } else if (errno != EINTR) {
      return Io::failed;
    }
  }
  return Io::done;
}

// Keeps the existing status flags and adds O_NONBLOCK.
bool set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Retried only when a signal interrupts the call; any other failure returns without the lock.
void lock_exclusively(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void unlock(int fd) { ::flock(fd, LOCK_UN); }

// primary_went_away means the connection ended before the acknowledgement, which acquire answers
// with another attempt.
enum class HandOver { acknowledged, primary_went_away };

// Hands the frame to the primary at the other end of `connection` and waits for its
// acknowledgement.
base::Result<HandOver> hand_over(int connection, const std::string& frame) {
  // The peer's uid is checked before anything is sent, so the launch's arguments are never written
  // to a socket served by another user.
  auto uid = peer_uid(connection);
  if (!uid) return base::error(system_error("cannot identify the running instance", errno));
  if (*uid != ::geteuid()) {
    return base::error("refusing to hand the launch over: the socket is served by user " + std::to_string(*uid));
  }
  if (!set_nonblocking(connection)) return base::error(system_error("cannot hand the launch over", errno));
  // One deadline covers both sending the frame and receiving the acknowledgement.
  Deadline deadline = std::chrono::steady_clock::now() + SingleInstance::hand_over_timeout;
  // With -1 as wake fd only the deadline or the peer ends a wait.
  switch (write_all(connection, frame, deadline, -1)) {
    case Io::done: break;
    case Io::closed: return HandOver::primary_went_away;
    case Io::timed_out: return base::error("the running instance did not take the launch arguments in time");
    default: return base::error(system_error("cannot hand the launch over", errno));
  }
  char answer = 0;
  switch (read_exact(connection, &answer, 1, deadline, -1)) {
    case Io::done: break;
    case Io::closed: return HandOver::primary_went_away;
    case Io::timed_out: return base::error("the running instance did not acknowledge the launch in time");
    default: return base::error(system_error("cannot hand the launch over", errno));
  }
  // The single reply byte must equal second_launch_ack.
  if (answer != second_launch_ack) return base::error("the running instance answered the launch with an unknown reply");
  return HandOver::acknowledged;
}

}  // namespace

// For example, runtime_dir /run/user/1000 and id "app" give /run/user/1000/app.sock.
std::filesystem::path SingleInstance::socket_path(const std::filesystem::path& runtime_dir, std::string_view app_id) {
  return runtime_dir / (std::string(app_id) + ".sock");
}

base::Result<AcquireResult> SingleInstance::acquire(std::string app_id, std::filesystem::path runtime_dir,
                                                    std::vector<std::string> args, std::string cwd,
                                                    std::function<void(SecondLaunch)> on_second_launch) {
  // Checked first because the id becomes part of both the socket name and the lock file name.
  if (!is_plain_file_name(app_id)) return base::error("the app id \"" + app_id + "\" is not a plain file name");
  if (auto private_folder = ensure_private_folder(runtime_dir); !private_folder) return base::error(private_folder.error());

  const auto path = socket_path(runtime_dir, app_id);
  // sun_path must also hold the terminating NUL, hence >=: with Linux's 108-byte sun_path the path
  // may be at most 107 bytes.
  if (path.native().size() >= sizeof(sockaddr_un::sun_path)) {
    return base::error("the socket path " + path.string() + " is too long for a Unix socket");
  }
  const sockaddr_un address = socket_address(path);
  // Encoded before any lock or socket, so arguments that cannot be encoded fail without touching
  // either.
  auto frame = encode_second_launch(SecondLaunch{std::move(args), std::move(cwd)});
  if (!frame) return base::error(frame.error());

  const auto lock_path = runtime_dir / (app_id + ".lock");
  // O_NOFOLLOW refuses a symlink in the lock file's place; the file only carries the flock, and
  // its content is never used.
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return base::error(system_error("cannot open " + lock_path.string(), errno));

  // Each round holds the lock while it decides between connecting and binding, so two launches
  // cannot both find no instance and both bind.
  for (int attempt = 0; attempt < max_attempts; ++attempt) {
    lock_exclusively(lock.get());
    UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection) {
      int error_number = errno;
      unlock(lock.get());
      return base::error(system_error("cannot create a socket", error_number));
    }
    // On success the lock is released before the hand-over, which can take up to
    // hand_over_timeout, so neither other launches nor the primary's destructor wait on it
    // meanwhile.
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      unlock(lock.get());
      auto handed = hand_over(connection.get(), *frame);
      if (!handed) return base::error(handed.error());
      if (*handed == HandOver::acknowledged) return AcquireResult{};
      // The primary closed before acknowledging; the next round usually finds the socket refused
      // and binds it itself.
      continue;
    }
    int error_number = errno;
    // Refused: the socket outlived its instance (or is not a socket at all). Nobody else decides
    // while we hold the lock, so it is safe to take its place.
    if (error_number == ECONNREFUSED) {
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error_number = errno;
        unlock(lock.get());
        return base::error(system_error("cannot remove the stale socket " + path.string(), error_number));
      }
    } else if (error_number != ENOENT) {
      unlock(lock.get());
      return base::error(system_error("cannot connect to " + path.string(), error_number));
    }

    // Nonblocking, so that accept4 in listen_loop returns EAGAIN instead of blocking when a
    // connection vanishes between poll and accept.
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener) {
      error_number = errno;
      unlock(lock.get());
      return base::error(system_error("cannot create a socket", error_number));
    }
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      error_number = errno;
      unlock(lock.get());
      return base::error(system_error("cannot bind " + path.string(), error_number));
    }
    struct stat st{};
    // lstat records the device and inode of the socket file just bound, which the destructor
    // compares before unlinking.
    if (::listen(listener.get(), listen_backlog) != 0 || ::lstat(path.c_str(), &st) != 0) {
      error_number = errno;
      ::unlink(path.c_str());
      unlock(lock.get());
      return base::error(system_error("cannot listen on " + path.string(), error_number));
    }
    // Once the socket listens the lock can go: later launches now connect and wait in the backlog
    // until the listener thread accepts.
    unlock(lock.get());

    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) {
      error_number = errno;
      // The lock is taken again around the unlink so that no launch is between its connect and
      // bind meanwhile.
      lock_exclusively(lock.get());
      ::unlink(path.c_str());
      unlock(lock.get());
      return base::error(system_error("cannot create the listener's wake-up", error_number));
    }
    // Constructing the object starts the listener thread.
    return AcquireResult{std::unique_ptr<SingleInstance>(new SingleInstance(
        path, std::move(listener), st.st_dev, st.st_ino, std::move(lock), std::move(wake), std::move(on_second_launch)))};
  }
  // Reached only when every one of the max_attempts rounds ended with the primary going away.
  return base::error("the running instance went away " + std::to_string(max_attempts) +
                     " times while the launch was handed over");
}

SingleInstance::SingleInstance(std::filesystem::path socket_path, UniqueFd listener, dev_t device, ino_t inode,
                               UniqueFd lock, UniqueFd wake, std::function<void(SecondLaunch)> on_second_launch)
    : socket_path_(std::move(socket_path)),
      listener_(std::move(listener)),
      device_(device),
      inode_(inode),
      lock_(std::move(lock)),
      wake_(std::move(wake)),
      on_second_launch_(std::move(on_second_launch)) {
  // The thread uses `this`, so the destructor must join it before any member is destroyed.
  thread_ = std::thread([this] { listen_loop(); });
}

SingleInstance::~SingleInstance() {
  // Adding 1 makes the eventfd readable, which ends listen_loop's poll and any wait in serve that
  // watches wake_; EINTR retries the write.
  std::uint64_t one = 1;
  while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
  // Joined before the socket is unlinked, so no connection is still being served when the path
  // goes.
  thread_.join();
  // Under the lock, so that no launch decides between connecting and binding meanwhile. A socket
  // with another inode belongs to a newer instance that took over a path we no longer served.
  lock_exclusively(lock_.get());
  struct stat st{};
  if (::lstat(socket_path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
    ::unlink(socket_path_.c_str());
  }
  listener_.reset();
  unlock(lock_.get());
}

void SingleInstance::listen_loop() {
  for (;;) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    // No timeout: only a connection, the wake-up or an error ends the wait.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      log::error(log_target, "{}; later launches can no longer be handed over", system_error("the listener failed", errno));
      return;
    }
    // The wake-up is checked before new connections, so pending launches do not delay destruction.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    // Accepted nonblocking, so serve's reads go through wait_ready and its deadline instead of
    // blocking.
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!connection) {
      int error_number = errno;
      // Transient cases: the connection vanished before it was taken, or a signal arrived; poll
      // again.
      if (error_number == EAGAIN || error_number == EWOULDBLOCK || error_number == EINTR ||
          error_number == ECONNABORTED) {
        continue;
      }
      log::warn(log_target, "{}", system_error("cannot accept a later launch", error_number));
      // Out of descriptors or memory: give the process a moment instead of spinning on the
      // same failure, while still answering the destructor at once.
      pollfd wake{wake_.get(), POLLIN, 0};
      // Waits up to 100 ms on the wake-up alone.
      if (::poll(&wake, 1, 100) > 0) return;
      continue;
    }
    // Connections are served one at a time on this thread, so a stalled launch delays the next by
    // up to hand_over_timeout.
    serve(std::move(connection));
  }
}

void SingleInstance::serve(UniqueFd connection) {
  auto uid = peer_uid(connection.get());
  // A connection from another user, or with unknown credentials, is closed before anything is read
  // from it.
  if (!uid || *uid != ::geteuid()) {
    log::warn(log_target, "refused a connection from another user ({})", uid ? std::to_string(*uid) : "unknown");
    return;
  }
  Deadline deadline = std::chrono::steady_clock::now() + hand_over_timeout;
  char header[second_launch_header_size];
  // The fixed-size header is read first; it yields the body's length, and the same deadline then
  // covers body and acknowledgement.
  auto io = read_exact(connection.get(), header, sizeof header, deadline, wake_.get());
  // Interrupted means the destructor signalled, so the connection is dropped without a warning.
  if (io == Io::interrupted) return;
  if (io != Io::done) {
    log::warn(log_target, "dropped a later launch: no complete message arrived");
    return;
  }
  auto size = decode_second_launch_header(std::string_view(header, sizeof header));
  if (!size) {
    log::warn(log_target, "dropped a later launch: {}", size.error());
    return;
  }
  std::string body(*size, '\0');
  io = read_exact(connection.get(), body.data(), body.size(), deadline, wake_.get());
  if (io == Io::interrupted) return;
  if (io != Io::done) {
    log::warn(log_target, "dropped a later launch: no complete message arrived");
    return;
  }
  auto launch = decode_second_launch_body(body);
  if (!launch) {
    log::warn(log_target, "dropped a later launch: {}", launch.error());
    return;
  }
  // Acknowledged before the callback runs, so a slow handler never keeps the later launch waiting;
  // and only what was acknowledged is handled, so that launch never fails after being handled.
  if (write_all(connection.get(), std::string_view(&second_launch_ack, 1), deadline, wake_.get()) != Io::done) {
    log::warn(log_target, "dropped a later launch: it went away before the acknowledgement");
    return;
  }
  // Runs on the listener thread, so no further connection is accepted until the callback returns.
  if (on_second_launch_) on_second_launch_(std::move(*launch));
}

}  // namespace quillmore::framework::plugins

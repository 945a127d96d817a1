#include "framework/plugins/single_instance/single_instance.h"
#include "framework/log_targets.h"

#include "framework/atomic_file.h"
#include "log/log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace quillmore::framework::plugins {

using base::UniqueFd;

namespace {

constexpr std::string_view log_target = log_targets::single_instance;
// A primary that goes away while a launch is being handed over leaves that launch to try again,
// and then usually to become the primary itself; one that stays and keeps dropping the launch
// does not take it.
constexpr int max_attempts = 3;
// How much of a message the primary reads from one connection at a time: a long message does not
// keep the others waiting, and memory grows only with what a peer really sent.
constexpr std::size_t read_chunk = 64 * 1024;
constexpr int listen_backlog = 16;

using Deadline = std::chrono::steady_clock::time_point;

std::string system_error(std::string_view what, int error_number) {
  return std::string(what) + ": " + std::strerror(error_number);
}

std::optional<uid_t> peer_uid(int fd) {
  struct ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
}

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

enum class Io { done, closed, timed_out, failed };

// Waits until `fd` is ready or the deadline passes.
Io wait_ready(int fd, short events, Deadline deadline) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Io::timed_out;
    pollfd ready_fd{fd, events, 0};
    int ready = ::poll(&ready_fd, 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Io::failed;
    }
    if (ready > 0) return Io::done;  // errors and hang-ups show in the next read or write
  }
}

Io read_exact(int fd, char* out, size_t size, Deadline deadline) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::recv(fd, out + got, size - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0 || errno == ECONNRESET) {
      return Io::closed;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto waited = wait_ready(fd, POLLIN, deadline); waited != Io::done) return waited;
    } else if (errno != EINTR) {
      return Io::failed;
    }
  }
  return Io::done;
}

Io write_all(int fd, std::string_view data, Deadline deadline) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
    } else if (errno == EPIPE || errno == ECONNRESET) {
      return Io::closed;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto waited = wait_ready(fd, POLLOUT, deadline); waited != Io::done) return waited;
    } else if (errno != EINTR) {
      return Io::failed;
    }
  }
  return Io::done;
}

bool set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void lock_exclusively(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void unlock(int fd) { ::flock(fd, LOCK_UN); }

enum class HandOver { acknowledged, primary_went_away };

// Hands the frame to the primary at the other end of `connection` and waits for its
// acknowledgement. An error tells why whoever serves the socket did not take the launch.
base::Result<HandOver> hand_over(int connection, const std::string& frame, std::chrono::milliseconds timeout) {
  auto uid = peer_uid(connection);
  if (!uid) return base::error(system_error("cannot identify the running instance", errno));
  if (*uid != ::geteuid()) {
    return base::error("refusing to hand the launch over: the socket is served by user " + std::to_string(*uid));
  }
  if (!set_nonblocking(connection)) return base::error(system_error("cannot hand the launch over", errno));
  Deadline deadline = std::chrono::steady_clock::now() + timeout;
  switch (write_all(connection, frame, deadline)) {
    case Io::done: break;
    case Io::closed: return HandOver::primary_went_away;
    case Io::timed_out: return base::error("the running instance did not take the launch arguments in time");
    default: return base::error(system_error("cannot hand the launch over", errno));
  }
  char answer = 0;
  switch (read_exact(connection, &answer, 1, deadline)) {
    case Io::done: break;
    case Io::closed: return HandOver::primary_went_away;
    case Io::timed_out: return base::error("the running instance did not acknowledge the launch in time");
    default: return base::error(system_error("cannot hand the launch over", errno));
  }
  if (answer != second_launch_ack) return base::error("the running instance answered the launch with an unknown reply");
  // The primary hangs up once it has passed the launch on to its handler: waiting for that ends
  // this launch only after the running instance has the hand-over under way. Taken it is already.
  (void)read_exact(connection, &answer, 1, deadline);
  return HandOver::acknowledged;
}

}  // namespace

std::filesystem::path SingleInstance::socket_path(const std::filesystem::path& runtime_dir, std::string_view app_id) {
  return runtime_dir / (std::string(app_id) + ".sock");
}

base::Result<AcquireResult> SingleInstance::acquire(std::string app_id, std::filesystem::path runtime_dir,
                                                    std::vector<std::string> args, std::string cwd,
                                                    std::function<void(SecondLaunch)> on_second_launch,
                                                    std::chrono::milliseconds timeout) {
  if (!is_plain_file_name(app_id)) return base::error("the app id \"" + app_id + "\" is not a plain file name");
  if (auto private_folder = ensure_private_folder(runtime_dir); !private_folder) return base::error(private_folder.error());

  const auto path = socket_path(runtime_dir, app_id);
  if (path.native().size() >= sizeof(sockaddr_un::sun_path)) {
    return base::error("the socket path " + path.string() + " is too long for a Unix socket");
  }
  const sockaddr_un address = socket_address(path);
  // Encoded only once a running instance is found: a first launch with arguments too large to hand
  // over still becomes the primary.
  std::optional<std::string> frame;

  const auto lock_path = runtime_dir / (app_id + ".lock");
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return base::error(system_error("cannot open " + lock_path.string(), errno));

  for (int attempt = 0; attempt < max_attempts; ++attempt) {
    lock_exclusively(lock.get());
    UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection) {
      int error_number = errno;
      unlock(lock.get());
      return base::error(system_error("cannot create a socket", error_number));
    }
    // A primary whose backlog is full would otherwise keep connect waiting, and with it, under the
    // lock, every launch after this one.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const timeval connect_timeout{seconds.count(),
                                  std::chrono::duration_cast<std::chrono::microseconds>(timeout - seconds).count()};
    ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &connect_timeout, sizeof connect_timeout);
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      unlock(lock.get());
      if (!frame) {
        auto encoded = encode_second_launch(SecondLaunch{std::move(args), std::move(cwd)});
        if (!encoded) return AcquireResult{nullptr, encoded.error()};
        frame = std::move(*encoded);
      }
      auto handed = hand_over(connection.get(), *frame, timeout);
      if (!handed) return AcquireResult{nullptr, handed.error()};
      if (*handed == HandOver::acknowledged) return AcquireResult{};
      continue;
    }
    int error_number = errno;
    if (error_number == EAGAIN || error_number == ETIMEDOUT || error_number == EINPROGRESS) {
      unlock(lock.get());
      return AcquireResult{nullptr, "the running instance did not accept the connection in time"};
    }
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
    if (::listen(listener.get(), listen_backlog) != 0 || ::lstat(path.c_str(), &st) != 0) {
      error_number = errno;
      ::unlink(path.c_str());
      unlock(lock.get());
      return base::error(system_error("cannot listen on " + path.string(), error_number));
    }
    unlock(lock.get());

    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) {
      error_number = errno;
      lock_exclusively(lock.get());
      ::unlink(path.c_str());
      unlock(lock.get());
      return base::error(system_error("cannot create the listener's wake-up", error_number));
    }
    return AcquireResult{std::unique_ptr<SingleInstance>(new SingleInstance(path, std::move(listener), st.st_dev,
                                                                            st.st_ino, std::move(lock), std::move(wake),
                                                                            std::move(on_second_launch), timeout)),
                         std::nullopt};
  }
  return AcquireResult{nullptr, "the running instance closed the connection " + std::to_string(max_attempts) +
                                    " times without taking the launch"};
}

SingleInstance::SingleInstance(std::filesystem::path socket_path, UniqueFd listener, dev_t device, ino_t inode,
                               UniqueFd lock, UniqueFd wake, std::function<void(SecondLaunch)> on_second_launch,
                               std::chrono::milliseconds timeout)
    : socket_path_(std::move(socket_path)),
      listener_(std::move(listener)),
      device_(device),
      inode_(inode),
      lock_(std::move(lock)),
      wake_(std::move(wake)),
      on_second_launch_(std::move(on_second_launch)),
      timeout_(timeout) {
  thread_ = std::thread([this] { listen_loop(); });
}

SingleInstance::~SingleInstance() {
  std::uint64_t one = 1;
  while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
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

namespace {

// One connection of a later launch, read and answered without blocking.
struct Connection {
  Connection(UniqueFd accepted, Deadline until) : fd(std::move(accepted)), deadline(until) {}

  UniqueFd fd;
  Deadline deadline;
  std::string received;                  // the header, then the body
  std::optional<std::size_t> body_size;  // once the header is complete
  std::optional<SecondLaunch> launch;    // once the body is complete: what is acknowledged now
};

enum class Progress { waiting, dropped, acknowledged };

// Reads what has arrived and answers once the whole message is there; never blocks.
Progress advance(Connection& c) {
  while (!c.launch) {
    const std::size_t wanted = c.body_size ? second_launch_header_size + *c.body_size : second_launch_header_size;
    char buffer[read_chunk];
    ssize_t n = ::recv(c.fd.get(), buffer, std::min(sizeof buffer, wanted - c.received.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::waiting;
    if (n <= 0) {
      log::warn(log_target, "dropped a later launch: no complete message arrived");
      return Progress::dropped;
    }
    c.received.append(buffer, static_cast<std::size_t>(n));
    if (c.received.size() < wanted) continue;
    if (!c.body_size) {
      auto size = decode_second_launch_header(c.received);
      if (!size) {
        log::warn(log_target, "dropped a later launch: {}", size.error());
        return Progress::dropped;
      }
      c.body_size = *size;
      continue;
    }
    auto launch = decode_second_launch_body(std::string_view(c.received).substr(second_launch_header_size));
    if (!launch) {
      log::warn(log_target, "dropped a later launch: {}", launch.error());
      return Progress::dropped;
    }
    c.launch = std::move(*launch);
    std::string().swap(c.received);
  }
  // Acknowledged before the launch is handled, so a slow handler never keeps the later launch
  // waiting; and only what was acknowledged is handled, so that launch never fails after being
  // handled.
  for (;;) {
    ssize_t n = ::send(c.fd.get(), &second_launch_ack, 1, MSG_NOSIGNAL);
    if (n == 1) return Progress::acknowledged;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::waiting;
    log::warn(log_target, "dropped a later launch: it went away before the acknowledgement");
    return Progress::dropped;
  }
}

}  // namespace

void SingleInstance::listen_loop() {
  std::vector<Connection> connections;
  // After a failed accept (out of descriptors or memory) the listener rests a moment instead of
  // spinning on the same failure; the connections already open go on meanwhile.
  Deadline accept_resumes{};
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(connections, [&](const Connection& c) {
      if (now < c.deadline) return false;
      log::warn(log_target, "dropped a later launch: no complete message arrived in time");
      return true;
    });

    const bool resting = now < accept_resumes;
    const bool accepting = connections.size() < max_connections && !resting;
    std::vector<pollfd> fds;
    fds.push_back({wake_.get(), POLLIN, 0});
    fds.push_back({accepting ? listener_.get() : -1, POLLIN, 0});
    Deadline next = resting ? accept_resumes : Deadline::max();
    for (const auto& c : connections) {
      fds.push_back({c.fd.get(), static_cast<short>(c.launch ? POLLOUT : POLLIN), 0});
      next = std::min(next, c.deadline);
    }
    int timeout = -1;
    if (next != Deadline::max()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      log::error(log_target, "{}; later launches can no longer be handed over", system_error("the listener failed", errno));
      return;
    }
    if (fds[0].revents != 0) return;

    // The connections first: those accepted below have no entry in `fds` yet.
    for (std::size_t i = 0; i < connections.size(); ++i) {
      if (fds[i + 2].revents == 0) continue;
      Progress progress = advance(connections[i]);
      if (progress == Progress::waiting) continue;
      if (progress == Progress::acknowledged && on_second_launch_) on_second_launch_(std::move(*connections[i].launch));
      connections[i].fd.reset();  // finished: closed (after the callback, see hand_over), and removed below
    }
    std::erase_if(connections, [](const Connection& c) { return !c.fd; });

    if (fds[1].revents == 0) continue;
    while (connections.size() < max_connections) {
      UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!connection) {
        int error_number = errno;
        if (error_number == EINTR || error_number == ECONNABORTED) continue;
        if (error_number != EAGAIN && error_number != EWOULDBLOCK) {
          log::warn(log_target, "{}", system_error("cannot accept a later launch", error_number));
          accept_resumes = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        }
        break;
      }
      auto uid = peer_uid(connection.get());
      if (!uid || *uid != ::geteuid()) {
        log::warn(log_target, "refused a connection from another user ({})", uid ? std::to_string(*uid) : "unknown");
        continue;
      }
      connections.emplace_back(std::move(connection), std::chrono::steady_clock::now() + timeout_);
    }
  }
}

}  // namespace quillmore::framework::plugins

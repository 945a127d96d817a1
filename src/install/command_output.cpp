/*
 * Runs a program with posix_spawnp, with its standard input and error on /dev/null and its
 * standard output on a pipe. It reads the pipe to end of file, reaps the child and filters the
 * text through usable_value. Text read from files goes through the same filter: valid_utf8 decodes
 * each sequence of the whole text, and the trimmed result must be 1 to 40 bytes. Fd closes each
 * pipe end on every path out.
 */
#include "install/command_output.h"
#include "base/text.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace quillmore::install {

namespace {

constexpr std::size_t kMaxValueBytes = 40;

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t code = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      extra = 1;
      code = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      extra = 2;
      code = byte & 0x0F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      extra = 3;
      code = byte & 0x07;
    } else {
      return false;
    }
    // The sequence's last byte is at i + extra, so it must lie inside the text; a lead byte cut
    // off at the end fails.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF are not UTF-8.
    if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

using base::trim;

// Closes a descriptor once, on every path out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

std::optional<std::string> usable_value(std::string_view text) {
  if (!valid_utf8(text)) return std::nullopt;
  const std::string_view trimmed = trim(text);
  // The limit counts bytes, not characters: 14 two-byte characters (28 bytes) pass, and 21 (42
  // bytes) do not.
  if (trimmed.empty() || trimmed.size() > kMaxValueBytes) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> command_output(const std::string& program, const std::vector<std::string>& args) {
  int pipe_fds[2];
  // Both ends are close-on-exec, so the child inherits neither; only the dup2 copy on its standard
  // output, which drops the flag, stays open in it.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  Fd read_end{pipe_fds[0]};
  Fd write_end{pipe_fds[1]};

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.fd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  // The parent's copy of the write end must be closed before reading, or read never sees end of
  // file while this process still holds it.
  write_end.close();

  std::string output;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(read_end.fd, buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  int status = 0;
  // The child is reaped even after a read error, so it is not left as a zombie; its status is not
  // used.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return usable_value(output);
}

}  // namespace quillmore::install

#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillmore::base {

namespace {

Error cannot_read(const std::filesystem::path& file, std::string_view why) {
  return error("cannot read " + file.string() + ": " + std::string(why));
}

}  // namespace

Result<std::optional<OpenedFile>> open_regular_file(const std::filesystem::path& file) {
  // O_NONBLOCK only keeps the open of a FIFO from waiting for a writer; reads of a regular file
  // are not affected by it.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    if (errno == ENOENT) return std::optional<OpenedFile>();
    return cannot_read(file, std::strerror(errno));
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return cannot_read(file, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return cannot_read(file, "not a regular file");
  return std::optional<OpenedFile>(OpenedFile{std::move(fd), static_cast<std::uintmax_t>(st.st_size)});
}

Status read_pieces(const OpenedFile& opened, const std::filesystem::path& file,
                   const std::function<bool(std::string_view piece)>& take) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(opened.fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return cannot_read(file, std::strerror(errno));
    }
    if (n == 0 || !take(std::string_view(buffer, static_cast<std::size_t>(n)))) return {};
  }
}

Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& file, std::uintmax_t max_size) {
  auto opened = open_regular_file(file);
  if (!opened) return error(opened.error());
  if (!opened->has_value()) return std::optional<std::string>();
  const auto too_large = [&] { return cannot_read(file, "too large (more than " + std::to_string(max_size) + " bytes)"); };
  if ((*opened)->size > max_size) return too_large();
  std::string content;
  // The size is only a hint: a file may grow while it is read, and some (those of /proc) say 0.
  bool over = false;
  auto read = read_pieces(**opened, file, [&](std::string_view piece) {
    over = piece.size() > max_size - content.size();
    if (!over) content.append(piece);
    return !over;
  });
  if (!read) return error(read.error());
  if (over) return too_large();
  return std::optional<std::string>(std::move(content));
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace quillmore::base

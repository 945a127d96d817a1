#include "base/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"

namespace quillmore::base {

namespace {

// Deeper than anything the program makes: a bound on the descriptors one removal holds open.
constexpr int kDeepestFolder = 256;

bool remove_contents_at(int folder, int depth);

bool remove_at_depth(int dir, const std::string& name, int depth) {
  if (::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) return true;
  // A folder (Linux says EISDIR, POSIX EPERM): emptied first.
  if (errno != EISDIR && errno != EPERM) return false;
  if (depth > kDeepestFolder) {
    errno = ELOOP;
    return false;
  }
  // O_DIRECTORY fails at once on what is not a folder, so a FIFO of that name cannot hold the open.
  UniqueFd folder(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder || !remove_contents_at(folder.get(), depth + 1)) return false;
  return ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

bool remove_contents_at(int folder, int depth) {
  for (const auto& name : names_in(folder)) {
    if (!remove_at_depth(folder, name, depth)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> names_in(int dir) {
  std::vector<std::string> names;
  // A descriptor of its own, read from the start: the listing closes it.
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}

bool remove_at(int dir, const std::string& name) { return remove_at_depth(dir, name, 0); }

bool remove_contents(int folder) { return remove_contents_at(folder, 0); }

bool is_temporary_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) return false;
  for (char c : name.substr(prefix.size())) {
    const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit) return false;
  }
  return true;
}

}  // namespace quillmore::base

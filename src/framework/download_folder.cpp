#include "framework/download_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/file.h"
#include "base/folder.h"
#include "base/unique_fd.h"

namespace quillmore::framework {

namespace fs = std::filesystem;

using base::UniqueFd;

namespace {

// --- moving without replacing ------------------------------------------------------------------

int system_rename_without_replacing(const fs::path& from, const fs::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int system_hard_link(const fs::path& from, const fs::path& to) {
  return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The answers of a file system that does not have the call at all (or not for this pair of names),
// as opposed to one that refused this move: those stay errors. (ENOTSUP is EOPNOTSUPP on Linux.)
bool cannot_rename_without_replacing(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EXDEV;
}
bool cannot_hard_link(int error) {
  return error == EPERM || error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EXDEV;
}

// Flushes the copy: a network file system may tell a failed write only then. A file system that
// cannot flush on request has nothing to tell either.
bool flushed(int fd) {
  return ::fsync(fd) == 0 || errno == EINVAL || errno == ENOSYS || errno == ENOTSUP;
}

bool copy_bytes(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!base::write_all(to, std::string_view(buffer, static_cast<std::size_t>(got)))) return false;
  }
}

base::Error move_error(const fs::path& from, const fs::path& to, int error) {
  return base::error(fmt::format("cannot move {} to {}: {}", from.string(), to.string(), std::strerror(error)));
}

// The copy of a file system without either call: a new file at `to`, made only when nothing is
// there (a link there counts too, and is not followed); `from` goes once the copy is whole.
base::Result<bool> copy_without_replacing(const fs::path& from, const fs::path& to) {
  UniqueFd source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat read_from {};
  if (!source || ::fstat(source.get(), &read_from) != 0) return move_error(from, to, errno);
  if (!S_ISREG(read_from.st_mode)) return move_error(from, to, EINVAL);
  UniqueFd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, read_from.st_mode & 0777));
  if (!target) {
    if (errno == EEXIST) return false;
    return move_error(from, to, errno);
  }
  if (!copy_bytes(source.get(), target.get()) || !flushed(target.get())) {
    const int error = errno;
    // The part-copy goes, unless something else has taken the name meanwhile.
    struct stat made {};
    struct stat there {};
    if (::fstat(target.get(), &made) == 0 && ::lstat(to.c_str(), &there) == 0 && made.st_dev == there.st_dev &&
        made.st_ino == there.st_ino) {
      ::unlink(to.c_str());
    }
    return move_error(from, to, error);
  }
  ::unlink(from.c_str());  // when it stays, it goes with its private folder
  return true;
}

}  // namespace

// --- the private folder ------------------------------------------------------------------------

base::Result<DownloadFolder> DownloadFolder::beside(const fs::path& destination) {
  const fs::path parent = destination.parent_path();
  std::error_code ignored;
  fs::create_directories(parent, ignored);  // a folder that cannot be made shows in mkdtemp below
  // mkdtemp makes the folder with mode 0700 under a name nobody could have taken before.
  std::string name = (parent / (std::string(kDownloadFolderPrefix) + "XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr) {
    return base::error(fmt::format("cannot make a private folder in {}: {}", parent.string(), std::strerror(errno)));
  }
  return DownloadFolder(fs::path(name));
}

DownloadFolder::DownloadFolder(DownloadFolder&& other) noexcept : path_(std::exchange(other.path_, fs::path())) {}

DownloadFolder& DownloadFolder::operator=(DownloadFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, fs::path());
  }
  return *this;
}

DownloadFolder::~DownloadFolder() { remove(); }

void DownloadFolder::remove() {
  if (path_.empty()) return;
  UniqueFd parent(::open(path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent) base::remove_at(parent.get(), path_.filename().string());
  path_.clear();
}

fs::path DownloadFolder::file_for(const fs::path& destination) const {
  fs::path name = destination.filename();
  return path_ / (name.empty() ? fs::path("download") : name);
}

base::Status remove_download_leftovers(const fs::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    if (errno == ENOENT) return {};
    return base::error(fmt::format("cannot look into {}: {}", folder.string(), std::strerror(errno)));
  }
  std::vector<std::string> failures;
  auto failed = [&](const std::string& name) {
    failures.push_back(fmt::format("cannot remove {}: {}", (folder / name).string(), std::strerror(errno)));
  };
  for (const auto& name : base::names_in(dir.get())) {
    if (!base::is_temporary_name(name, kDownloadFolderPrefix)) continue;
    struct stat there {};
    if (::fstatat(dir.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(there.st_mode)) {
      if (::unlinkat(dir.get(), name.c_str(), 0) != 0) failed(name);
      continue;
    }
    if (!S_ISDIR(there.st_mode)) continue;
    // Checked on the folder opened, so that what is removed is what was checked.
    UniqueFd leftover(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (!leftover || ::fstat(leftover.get(), &opened) != 0) continue;
    if (opened.st_uid != ::geteuid() || (opened.st_mode & 077) != 0) continue;
    if (!base::remove_contents(leftover.get()) || ::unlinkat(dir.get(), name.c_str(), AT_REMOVEDIR) != 0) failed(name);
  }
  if (failures.empty()) return {};
  return base::error(fmt::format("{}", fmt::join(failures, "; ")));
}

// --- moving the finished file --------------------------------------------------------------------

const FileMoves& system_file_moves() {
  static const FileMoves moves{system_rename_without_replacing, system_hard_link};
  return moves;
}

base::Result<bool> move_without_replacing(const fs::path& from, const fs::path& to, const FileMoves& moves) {
  int error = moves.rename_without_replacing(from, to);
  if (error == 0) return true;
  if (error == EEXIST) return false;
  if (!cannot_rename_without_replacing(error)) return move_error(from, to, error);
  // A hard link is made only under a free name, as well.
  error = moves.hard_link(from, to);
  if (error == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (error == EEXIST) return false;
  if (!cannot_hard_link(error)) return move_error(from, to, error);
  return copy_without_replacing(from, to);
}

base::Result<fs::path> place_download(const DownloadPlacer& place, const fs::path& written, const fs::path& destination) {
  if (place) return place(written);
  auto moved = move_without_replacing(written, destination);
  if (!moved) return base::error(moved.error());
  if (!*moved) return base::error(fmt::format("{} is already there", destination.string()));
  return destination;
}

}  // namespace quillmore::framework

#include "framework/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/file.h"
#include "base/folder.h"

namespace quillmore::framework {
namespace {

std::string describe(const std::filesystem::path& file, std::string_view what, int error_number) {
  return std::string(what) + " " + file.string() + ": " + std::strerror(error_number);
}

std::string temporary_prefix(const std::filesystem::path& file) { return "." + file.filename().string() + ".tmp-"; }

// Whether the entry `name` of the open folder is a stale temporary file; it is removed when so.
bool remove_if_stale(int folder_fd, const char* name) {
  int fd = ::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat st{};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The modification time is the kernel's real-time clock, so that is what it is compared with.
  const bool old_enough = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                          now.tv_sec - st.st_mtim.tv_sec >= kStaleTemporaryAge.count();
  // A live writer holds the lock until its rename; a crashed one has lost it with its process.
  if (old_enough && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    struct stat again{};
    // Still the very file that was checked, not one that took its name meanwhile.
    if (::fstatat(folder_fd, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_dev == st.st_dev &&
        again.st_ino == st.st_ino) {
      removed = ::unlinkat(folder_fd, name, 0) == 0;
    }
  }
  ::close(fd);
  return removed;
}

}  // namespace

base::Result<std::vector<std::filesystem::path>> remove_stale_temporary_files(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> removed;
  if (file.filename().empty()) return removed;
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) {
    if (errno == ENOENT) return removed;
    return base::error(describe(folder, "cannot look for stale temporary files in", errno));
  }
  DIR* entries = ::fdopendir(folder_fd);
  if (!entries) {
    const int error_number = errno;
    ::close(folder_fd);
    return base::error(describe(folder, "cannot look for stale temporary files in", error_number));
  }
  const std::string prefix = temporary_prefix(file);
  while (const dirent* entry = ::readdir(entries)) {
    std::string_view name = entry->d_name;
    if (!base::is_temporary_name(name, prefix)) continue;
    if (remove_if_stale(::dirfd(entries), entry->d_name)) removed.push_back(folder / std::string(name));
  }
  ::closedir(entries);
  return removed;
}

base::Status create_private_directories(const std::filesystem::path& folder) {
  std::filesystem::path prefix;
  for (const auto& part : folder) {
    prefix /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    int error_number = errno;
    struct stat st{};
    if (error_number == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    if (error_number == EEXIST) error_number = ENOTDIR;
    return base::error(describe(prefix, "cannot create folder", error_number));
  }
  return {};
}

base::Status ensure_private_folder(const std::filesystem::path& folder) {
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT) return base::error(describe(folder, "cannot inspect", errno));
    if (auto made = create_private_directories(folder); !made) return made;
    if (::lstat(folder.c_str(), &st) != 0) return base::error(describe(folder, "cannot inspect", errno));
  }
  if (S_ISLNK(st.st_mode)) return base::error("refusing " + folder.string() + ": it is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return base::error("refusing " + folder.string() + ": it is not a folder");
  if (st.st_uid != ::geteuid()) return base::error("refusing " + folder.string() + ": it belongs to another user");
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return base::error("refusing " + folder.string() + ": other users can reach it (mode " + mode + ")");
  }
  return {};
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

base::Status write_file_atomically(const std::filesystem::path& file, std::string_view content,
                                   mode_t mode) {
  if (file.filename().empty()) return base::error("cannot write " + file.string() + ": no file name");
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  if (auto made = create_private_directories(folder); !made) return made;

  // The temporary file lives beside the target: rename is only atomic within one file system.
  std::string pattern = (folder / (temporary_prefix(file) + "XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return base::error(describe(file, "cannot create a temporary file for", errno));
  const std::filesystem::path temporary(name.data());
  // Held until the rename is done, so that remove_stale_temporary_files never takes this file for
  // one that a crash left behind; the lock ends with the descriptor, also when the process dies.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }

  auto fail = [&](std::string_view what, int error_number) -> base::Status {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    return base::error(describe(file, what, error_number));
  };

  if (::fchmod(fd, mode) != 0) return fail("cannot set the mode of", errno);
  if (!base::write_all(fd, content)) return fail("cannot write", errno);
  // Without the flush a crash after the rename could leave an empty file under the final name.
  if (::fsync(fd) != 0) return fail("cannot flush", errno);
  if (::rename(temporary.c_str(), file.c_str()) != 0) return fail("cannot replace", errno);
  // The content was flushed above, so a late close error cannot take anything from the file.
  ::close(fd);

  // The new name is only durable once the folder is flushed too. Some file systems refuse to flush
  // a folder; the file is already complete in place then, so that is no reason to report failure.
  int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
  return {};
}

}  // namespace quillmore::framework

#include "framework/download_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace quillmore::framework {

namespace fs = std::filesystem;

base::Result<DownloadFolder> DownloadFolder::beside(const fs::path& destination) {
  const fs::path parent = destination.parent_path();
  std::error_code ignored;
  fs::create_directories(parent, ignored);  // a folder that cannot be made shows in mkdtemp below
  // mkdtemp makes the folder with mode 0700 under a name nobody could have taken before.
  std::string name = (parent / ".download-XXXXXX").string();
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
  std::error_code ignored;
  fs::remove_all(path_, ignored);  // links inside are removed, never followed
  path_.clear();
}

fs::path DownloadFolder::file_for(const fs::path& destination) const {
  fs::path name = destination.filename();
  return path_ / (name.empty() ? fs::path("download") : name);
}

base::Result<bool> move_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // File systems without the flag: a hard link is made only under a free name, as well.
  if (errno == EINVAL || errno == ENOSYS) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return true;
    }
    if (errno == EEXIST) return false;
  }
  return base::error(fmt::format("cannot move {} to {}: {}", from.string(), to.string(), std::strerror(errno)));
}

base::Result<fs::path> place_download(const DownloadPlacer& place, const fs::path& written, const fs::path& destination) {
  if (place) return place(written);
  auto moved = move_without_replacing(written, destination);
  if (!moved) return base::error(moved.error());
  if (!*moved) return base::error(fmt::format("{} is already there", destination.string()));
  return destination;
}

}  // namespace quillmore::framework

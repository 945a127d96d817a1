#pragma once
// Where a download is written while it runs. The web view writes into a folder of this user alone
// (mode 0700, a hidden folder beside the destination, so on the same file system), where no other
// program can plant a link or a file under the name it writes; the finished file is then moved to
// its place without ever replacing what is there. Both backends run downloads through this.

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.h"
#include "framework/window.h"

namespace quillmore::framework {

// The private folder's name: this prefix and the six letters or digits that mkdtemp puts in.
inline constexpr std::string_view kDownloadFolderPrefix = ".download-";

class DownloadFolder {
 public:
  // Makes the destination's folder when needed, then the private folder inside it.
  static base::Result<DownloadFolder> beside(const std::filesystem::path& destination);

  DownloadFolder(DownloadFolder&& other) noexcept;
  DownloadFolder& operator=(DownloadFolder&& other) noexcept;
  DownloadFolder(const DownloadFolder&) = delete;
  DownloadFolder& operator=(const DownloadFolder&) = delete;
  // Removes the folder and whatever the web view left in it.
  ~DownloadFolder();

  const std::filesystem::path& path() const { return path_; }
  // Where the web view writes the download meant for `destination`.
  std::filesystem::path file_for(const std::filesystem::path& destination) const;

 private:
  explicit DownloadFolder(std::filesystem::path path) : path_(std::move(path)) {}
  void remove();

  std::filesystem::path path_;
};

// Removes the private folders that downloads of an earlier run left in `folder` when that run
// could not clean up (it was killed or crashed). Only entries whose name has exactly the private
// folder's shape are looked at: a folder of this user with no access for anyone else is removed
// with what it holds (links inside are removed, never followed); a link of that name is removed
// itself; anything else stays. A missing `folder` has nothing to remove.
base::Status remove_download_leftovers(const std::filesystem::path& folder);

// The two system calls that move a file without replacing what is at the new name: 0, or the
// errno of the failure. Tests stand in for a file system that has neither.
struct FileMoves {
  using Call = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;
  Call rename_without_replacing;  // renameat2 with RENAME_NOREPLACE
  Call hard_link;                 // link
};
const FileMoves& system_file_moves();

// Moves `from` to `to` unless something (a file, a folder, a link, dangling or not) is at `to`:
// true when moved, false when `to` is taken, an error when the move cannot be made at all. Where
// the file system has neither a rename that refuses to replace nor hard links (some network and
// FUSE mounts), the file is copied into a new file made at `to` only when nothing is there, and
// `from` is removed after.
base::Result<bool> move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                          const FileMoves& moves = system_file_moves());

// Moves a finished download from `written` to its place: the handler's way when it gave one, else
// to `destination` when nothing is there. Answers where it went.
base::Result<std::filesystem::path> place_download(const DownloadPlacer& place, const std::filesystem::path& written,
                                                   const std::filesystem::path& destination);

}  // namespace quillmore::framework

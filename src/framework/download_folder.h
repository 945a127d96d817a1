#pragma once
// Where a download is written while it runs. The web view writes into a folder of this user alone
// (mode 0700, a hidden folder beside the destination, so on the same file system), where no other
// program can plant a link or a file under the name it writes; the finished file is then moved to
// its place without ever replacing what is there. Both backends run downloads through this.

#include <filesystem>

#include "base/result.h"
#include "framework/window.h"

namespace quillmore::framework {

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

// Moves `from` to `to` unless something (a file, a folder, a link, dangling or not) is at `to`:
// true when moved, false when `to` is taken, an error when the move cannot be made at all.
base::Result<bool> move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a finished download from `written` to its place: the handler's way when it gave one, else
// to `destination` when nothing is there. Answers where it went.
base::Result<std::filesystem::path> place_download(const DownloadPlacer& place, const std::filesystem::path& written,
                                                   const std::filesystem::path& destination);

}  // namespace quillmore::framework

#pragma once
// Where a download of the main window goes: the file name it suggests, cleaned so that it names a
// plain file of the Downloads folder, and numbered until it names a file that is not there yet.
// The chosen file is created on the spot, empty and exclusively, so that neither a second download
// of the same name nor another program can take it between the choice and the write, and no file
// that was there before is ever written over.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace quillmore::window {

// The name when nothing better can be found.
inline constexpr std::string_view kFallbackFileName = "download";
// The highest number tried after the plain name.
inline constexpr int kLastFileNumber = 999;

// The name a download suggests: the last component of the destination the web view proposed
// (bytes that are not UTF-8 become U+FFFD), else the URL's last path segment as written
// (percent-encoding kept), else "download".
std::string suggested_file_name(const std::filesystem::path& proposed, const url::Url& url);

// A name that stays inside its folder: NUL and the characters `"*/:<>?\|` become "_", Unicode
// white space goes from both ends and then dots from the start; "download" when nothing is left.
std::string clean_file_name(std::string_view name);

// "stem (n).ext", split at the last dot; a name without a dot has an empty extension.
std::string numbered_file_name(std::string_view name, int n);

// A file created empty for one download, and how to know it again.
struct ReservedFile {
  std::filesystem::path path;
  dev_t device = 0;
  ino_t inode = 0;
};

// Creates `folder` when needed, then the first of `name`, "name (2)" ... "name (999)" that does not
// exist yet, exclusively. Fails when all are taken or the folder cannot take a new file; never
// touches a file that is there.
base::Result<ReservedFile> reserve_download_file(const std::filesystem::path& folder, const std::string& name);

// Removes the reservation when it is still the very file that was made and still empty: whatever a
// download, the user or another program put there stays. True when it was removed.
bool release_reserved_file(const ReservedFile& file);

}  // namespace quillmore::window

#pragma once
// Where a download of the main window goes: the file name it suggests, cleaned so that it names a
// plain file of the Downloads folder, and numbered until it names a file that is not there. The
// name is chosen when the download starts and numbered again when the finished file is moved in,
// never over a file that is there: whatever turned up under the chosen name meanwhile stays.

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

// The first of `name`, "name (2)" ... "name (999)" in `folder` under which nothing is there now.
// Fails when all are taken.
base::Result<std::filesystem::path> choose_download_path(const std::filesystem::path& folder, const std::string& name);

// Moves the finished download `written` into `folder` under the first of the same names that is
// free at that moment, never replacing anything; answers where it went. Fails when all are taken
// or the move cannot be made, leaving `written` where it is.
base::Result<std::filesystem::path> place_download_file(const std::filesystem::path& written,
                                                        const std::filesystem::path& folder, const std::string& name);

}  // namespace quillmore::window

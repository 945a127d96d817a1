#pragma once
// Puts a verified update archive in place of the installed application folder. The archive is a
// tar archive (plain or compressed) of the folder's contents, its entries named relative to the
// folder. It is unpacked into a new folder beside the installed one, checked, and swapped in with a
// single rename; on any failure the new folder is removed and the installed one is untouched.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace quillmore::framework {

// Unpacks `archive` into a new folder `into` (which must not exist). Entries that would leave the
// folder (absolute names, "..", symbolic links pointing outside) and entries other than files,
// folders and symbolic links are refused; nothing is ever written outside `into`, which holds
// whatever was unpacked before a failure.
base::Status unpack_update_archive(const std::filesystem::path& archive, const std::filesystem::path& into);

// Unpacks `archive` beside `app_dir`, checks that each of `required_files` is a regular file in it
// (the first one also executable: the program), and swaps it in for `app_dir`.
base::Status install_update_archive(const std::filesystem::path& archive, const std::filesystem::path& app_dir,
                                    const std::vector<std::string>& required_files);

}  // namespace quillmore::framework

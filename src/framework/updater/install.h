#pragma once
// Puts a verified update archive in place of the installed application folder. The archive is a
// tar archive (plain or compressed) of the folder's contents, its entries named relative to the
// folder. It is unpacked into a new folder beside the installed one, checked, and swapped in with a
// single exchange of the two names; on any failure the new folder is removed and the installed one
// is untouched.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"

namespace quillmore::framework {

// Unpacks `archive` into a new folder `into` (which must not exist). Entries that would leave the
// folder (absolute names, "..", symbolic links that lead outside once every link on their way is
// followed, or that loop) and entries other than files, folders and symbolic links are refused;
// nothing is ever written outside `into`, which holds whatever was unpacked before a failure.
base::Status unpack_update_archive(const std::filesystem::path& archive, const std::filesystem::path& into);

// Exchanges the two names in one step: 0, or the errno of the failure.
using ExchangeFolders = std::function<int(const std::filesystem::path&, const std::filesystem::path&)>;
int exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b);

// Unpacks `archive` beside `app_dir`, checks that each of `required_files` is a regular file in it
// (the first one also executable: the program), and swaps it in for `app_dir`. Where the file
// system cannot exchange two folders in one step the update is refused, so that an installed copy
// is always either the old or the new one.
base::Status install_update_archive(const std::filesystem::path& archive, const std::filesystem::path& app_dir,
                                    const std::vector<std::string>& required_files,
                                    const ExchangeFolders& exchange = exchange_folders);

// Finds out, before anything is downloaded, whether install_update_archive could swap a folder in
// for `app_dir`: makes two empty folders of the updater's own beside it, exchanges them and removes
// them again. Fails with the text the installation would fail with: "cannot replace {}: this file
// system cannot swap folders in one step", or why nothing can be written or exchanged there. A run
// killed meanwhile leaves folders that remove_update_leftovers removes. Call it holding
// lock_installed_folder.
base::Status probe_folder_exchange(const std::filesystem::path& app_dir,
                                   const ExchangeFolders& exchange = exchange_folders);

// Holds an update of `app_dir` to one at a time, across processes too, for as long as the
// descriptor is open; fails with "another update of {} is running" while one is.
base::Result<base::UniqueFd> lock_installed_folder(const std::filesystem::path& app_dir);

// Removes what an interrupted update left beside `app_dir`: "." + its name + ".download-",
// ".update-" or ".old-" and exactly six letters or digits. Nothing else is touched, and a link of
// such a name is removed, never followed. Call it holding lock_installed_folder.
base::Status remove_update_leftovers(const std::filesystem::path& app_dir);

}  // namespace quillmore::framework

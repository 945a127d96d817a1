#pragma once
// The user's private files and folders, made one way everywhere. Small files must never be seen
// half-written (the settings store, the window geometry, the autostart entry, the status item's
// icons): a reader, or a crash at any moment, sees either the old content or the new one.

#include "base/result.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillmore::framework {

// Writes `content` to a temporary file in the same folder, flushes it to disk, renames it over
// `file` and flushes the folder, so that the rename itself survives a power cut. Missing folders
// on the way are created with mode 0700 (existing ones are left as they are). The file gets
// `mode`. On failure the temporary file is removed and `file` is untouched; the error names the
// file.
base::Status write_file_atomically(const std::filesystem::path& file, std::string_view content,
                                   mode_t mode = 0600);

// How long a temporary file that nobody holds must have been left alone before it counts as stale.
inline constexpr std::chrono::seconds kStaleTemporaryAge{60};

// Removes the temporary files of write_file_atomically for `file` that a crashed writer left behind
// and answers the ones removed. Only names of exactly that pattern (".<file name>.tmp-" and six
// letters or digits) in the file's own folder count, and only regular files of this user, never a
// link. One is stale when no writer holds its lock (every writer locks its temporary file from
// just after creating it until after the rename) and it was last written at least
// kStaleTemporaryAge ago, which covers the instant between a writer's creating and locking it. A
// missing folder has nothing to remove; a folder that cannot be read is an error naming it.
base::Result<std::vector<std::filesystem::path>> remove_stale_temporary_files(const std::filesystem::path& file);

// Creates the missing folders of `folder` with mode 0700.
base::Status create_private_directories(const std::filesystem::path& folder);

// A folder that only this user can reach, for what others must not drive or read (a socket, a lock):
// created with mode 0700 when missing, and refused, with an error that names it, when it is a
// symbolic link, not a folder, another user's, or open to others.
base::Status ensure_private_folder(const std::filesystem::path& folder);

// Whether `name` names one entry of a folder and nothing else: not empty, not "." or "..", without
// "/" and without NUL (which would cut the name short at the system call). A name that comes from
// the application, such as its id, passes this before it becomes part of a path.
bool is_plain_file_name(std::string_view name);

}  // namespace quillmore::framework

#pragma once
// Small files that must never be seen half-written: the settings store, the window geometry and the
// autostart entry. A reader (or a crash at any moment) sees either the old content or the new one.

#include "base/result.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmore::framework::plugins {

// Writes `content` to a temporary file in the same folder, flushes it to disk, renames it over
// `file` and flushes the folder, so that the rename itself survives a power cut. Missing folders
// on the way are created with mode 0700 (existing ones are left as they are). The file gets
// `mode`. On failure the temporary file is removed and `file` is untouched; the error names the
// file.
base::Status write_file_atomically(const std::filesystem::path& file, std::string_view content,
                                   mode_t mode = 0600);

// The whole content of a regular file; nullopt when nothing is there. Any other failure (a folder
// in its place, no permission, a read error) is an error that names the file.
base::Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& file);

// Creates the missing folders of `folder` with mode 0700.
base::Status create_private_directories(const std::filesystem::path& folder);

}  // namespace quillmore::framework::plugins

#pragma once
// Reading a file, one way everywhere: the open never waits (a FIFO or a device left in a file's
// place would otherwise hold the caller until someone writes to it) and only a regular file is read.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace quillmore::base {

struct OpenedFile {
  UniqueFd fd;
  std::uintmax_t size = 0;  // when it was opened
};

// Opens `file` for reading; nullopt when nothing is there. Anything but a regular file (a FIFO, a
// folder, a device) is an error, as is any other failure; the error names the file.
Result<std::optional<OpenedFile>> open_regular_file(const std::filesystem::path& file);

// Reads `opened` from where it stands to its end and hands each piece to `take`, which answers
// whether to go on. A read error is an error that names `file`.
Status read_pieces(const OpenedFile& opened, const std::filesystem::path& file,
                   const std::function<bool(std::string_view piece)>& take);

// The whole content of a regular file; nullopt when nothing is there. A file of more than
// `max_size` bytes, and any other failure (a folder or a FIFO in its place, no permission, a read
// error), is an error that names the file.
Result<std::optional<std::string>> read_file_if_present(
    const std::filesystem::path& file, std::uintmax_t max_size = std::numeric_limits<std::uintmax_t>::max());

// Writes the whole of `content` to `fd`, going on after short writes and interruptions; false with
// errno set when a write fails.
bool write_all(int fd, std::string_view content);

}  // namespace quillmore::base

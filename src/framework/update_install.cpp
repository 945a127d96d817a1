#include "framework/update_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>  // renameat2
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "framework/log_targets.h"
#include "framework/plugins/unique_fd.h"
#include "log/log.h"

namespace quillmore::framework {

namespace fs = std::filesystem;
using plugins::UniqueFd;

namespace {

struct ArchiveReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string errno_text(int error) { return std::generic_category().message(error); }

// The entry's name split into its parts, "." parts dropped; an error when it could leave the folder.
base::Result<std::vector<std::string>> entry_parts(std::string_view name) {
  if (name.empty()) return base::error("the update archive has an entry without a name");
  if (name.front() == '/') return base::error(fmt::format("the update archive's entry {} is an absolute path", name));
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    auto end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    auto part = name.substr(start, end - start);
    if (part == "..") return base::error(fmt::format("the update archive's entry {} leaves the folder", name));
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

// Whether a symbolic link at `parts` with this target stays inside the folder.
bool link_stays_inside(const std::vector<std::string>& parts, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  std::size_t depth = parts.size() - 1;  // the link's own folder
  std::size_t start = 0;
  while (start <= target.size()) {
    auto end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    auto part = target.substr(start, end - start);
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

// Opens (making it when missing) each folder along `parts` but the last, from `root`, never
// following a symbolic link.
base::Result<UniqueFd> open_parent(int root, const std::vector<std::string>& parts, std::string_view name) {
  UniqueFd current(fcntl(root, F_DUPFD_CLOEXEC, 0));
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (mkdirat(current.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      return base::error(fmt::format("cannot unpack {}: {}", name, errno_text(errno)));
    }
    UniqueFd next(openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return base::error(fmt::format("cannot unpack {}: {} is not a folder", name, parts[i]));
    current = std::move(next);
  }
  return current;
}

base::Status write_file(archive* reader, int parent, const std::string& leaf, mode_t mode, std::string_view name) {
  UniqueFd out(openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!out) return base::error(fmt::format("cannot unpack {}: {}", name, errno_text(errno)));
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  off_t written = 0;
  while (true) {
    int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      return base::error(fmt::format("the update archive is damaged at {}: {}", name, archive_error_string(reader)));
    }
    // Sparse entries leave gaps, which read back as zeros.
    if (offset != written && lseek(out.get(), offset, SEEK_SET) < 0) {
      return base::error(fmt::format("cannot unpack {}: {}", name, errno_text(errno)));
    }
    const char* data = static_cast<const char*>(block);
    std::size_t left = size;
    while (left > 0) {
      ssize_t n = ::write(out.get(), data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return base::error(fmt::format("cannot unpack {}: {}", name, errno_text(errno)));
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    written = offset + static_cast<off_t>(size);
  }
  if (ftruncate(out.get(), written) != 0 || fchmod(out.get(), mode) != 0) {
    return base::error(fmt::format("cannot unpack {}: {}", name, errno_text(errno)));
  }
  return {};
}

base::Status check_unpacked(const fs::path& folder, const std::vector<std::string>& required_files) {
  for (std::size_t i = 0; i < required_files.size(); ++i) {
    const auto& file = required_files[i];
    struct stat info {};
    if (lstat((folder / file).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return base::error(fmt::format("the update archive has no file {}", file));
    }
    if (i == 0 && (info.st_mode & S_IXUSR) == 0) {
      return base::error(fmt::format("the update archive's program {} is not executable", file));
    }
  }
  return {};
}

void remove_tree(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) log::warn(log_targets::core, "cannot remove {}: {}", folder.string(), ec.message());
}

void sync_folder(const fs::path& folder) {
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) fsync(fd.get());
}

// Swaps the two folders in one step where the file system can; otherwise moves `app_dir` aside
// and `fresh` in, putting `app_dir` back when the second move fails. Afterwards `fresh` names the
// old copy.
base::Status swap_in(const fs::path& fresh, const fs::path& app_dir) {
  if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, app_dir.c_str(), RENAME_EXCHANGE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    return base::error(fmt::format("cannot replace {}: {}", app_dir.string(), errno_text(errno)));
  }
  std::string aside_template = (app_dir.parent_path() / ("." + app_dir.filename().string() + ".old-XXXXXX")).string();
  if (!mkdtemp(aside_template.data())) {
    return base::error(fmt::format("cannot replace {}: {}", app_dir.string(), errno_text(errno)));
  }
  const fs::path aside = fs::path(aside_template) / "app";
  if (rename(app_dir.c_str(), aside.c_str()) != 0) {
    int error = errno;
    remove_tree(aside_template);
    return base::error(fmt::format("cannot replace {}: {}", app_dir.string(), errno_text(error)));
  }
  if (rename(fresh.c_str(), app_dir.c_str()) != 0) {
    int error = errno;
    if (rename(aside.c_str(), app_dir.c_str()) != 0) {
      log::error(log_targets::core, "cannot put {} back from {}: {}", app_dir.string(), aside.string(), errno_text(errno));
      return base::error(fmt::format("cannot replace {}: {}", app_dir.string(), errno_text(error)));
    }
    remove_tree(aside_template);
    return base::error(fmt::format("cannot replace {}: {}", app_dir.string(), errno_text(error)));
  }
  // `fresh` is now free: the old copy goes there so the caller removes it in one place.
  if (rename(aside.c_str(), fresh.c_str()) != 0) remove_tree(aside);
  remove_tree(aside_template);
  return {};
}

}  // namespace

base::Status unpack_update_archive(const fs::path& archive_file, const fs::path& into) {
  if (mkdir(into.c_str(), 0755) != 0) {
    return base::error(fmt::format("cannot make {}: {}", into.string(), errno_text(errno)));
  }
  UniqueFd root(open(into.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return base::error(fmt::format("cannot open {}: {}", into.string(), errno_text(errno)));

  std::unique_ptr<archive, ArchiveReadDeleter> reader(archive_read_new());
  if (!reader) return base::error("cannot read the update archive: out of memory");
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), archive_file.c_str(), 1 << 16) != ARCHIVE_OK) {
    return base::error(fmt::format("cannot read the update archive: {}", archive_error_string(reader.get())));
  }
  archive_entry* entry = nullptr;
  bool any = false;
  while (true) {
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      return base::error(fmt::format("the update archive is damaged: {}", archive_error_string(reader.get())));
    }
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    auto parts = entry_parts(name);
    if (!parts) return base::error(parts.error());
    if (parts->empty()) continue;  // the folder itself
    if (archive_entry_hardlink(entry) != nullptr) {
      return base::error(fmt::format("the update archive's entry {} is a hard link", name));
    }
    const auto type = archive_entry_filetype(entry);
    auto parent = open_parent(root.get(), *parts, name);
    if (!parent) return base::error(parent.error());
    const std::string& leaf = parts->back();
    if (type == AE_IFDIR) {
      if (mkdirat(parent->get(), leaf.c_str(), 0755) != 0 && errno != EEXIST) {
        return base::error(fmt::format("cannot unpack {}: {}", name, errno_text(errno)));
      }
      struct stat info {};
      if (fstatat(parent->get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) {
        return base::error(fmt::format("cannot unpack {}: it is also a file", name));
      }
    } else if (type == AE_IFREG) {
      // Permissions as in the archive, without set-id or sticky bits and never writable by others.
      const mode_t mode = archive_entry_perm(entry) & 0755;
      if (auto written = write_file(reader.get(), parent->get(), leaf, mode | S_IRUSR | S_IWUSR, name); !written) {
        return written;
      }
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(*parts, target)) {
        return base::error(fmt::format("the update archive's link {} points outside the folder", name));
      }
      if (symlinkat(target, parent->get(), leaf.c_str()) != 0) {
        return base::error(fmt::format("cannot unpack {}: {}", name, errno_text(errno)));
      }
    } else {
      return base::error(fmt::format("the update archive's entry {} is neither a file, a folder nor a link", name));
    }
    any = true;
  }
  if (!any) return base::error("the update archive is empty");
  return {};
}

base::Status install_update_archive(const fs::path& archive_file, const fs::path& app_dir,
                                    const std::vector<std::string>& required_files) {
  const fs::path parent = app_dir.parent_path();
  std::string staging_template = (parent / ("." + app_dir.filename().string() + ".update-XXXXXX")).string();
  if (!mkdtemp(staging_template.data())) {
    return base::error(fmt::format("cannot write beside {}: {}", app_dir.string(), errno_text(errno)));
  }
  const fs::path staging(staging_template);
  const fs::path fresh = staging / "app";
  auto installed = [&]() -> base::Status {
    if (auto unpacked = unpack_update_archive(archive_file, fresh); !unpacked) return unpacked;
    if (auto checked = check_unpacked(fresh, required_files); !checked) return checked;
    // The new files reach the disk before the swap makes them the application.
    if (UniqueFd fd(open(fresh.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); fd) syncfs(fd.get());
    if (chmod(fresh.c_str(), 0755) != 0) return base::error(fmt::format("cannot unpack: {}", errno_text(errno)));
    if (auto swapped = swap_in(fresh, app_dir); !swapped) return swapped;
    sync_folder(parent);
    return {};
  }();
  // The old copy (after a swap) or the partial new one (after a failure).
  remove_tree(staging);
  return installed;
}

}  // namespace quillmore::framework

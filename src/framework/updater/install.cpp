#include "framework/updater/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>  // renameat2
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <system_error>

#include "base/folder.h"
#include "base/unique_fd.h"
#include "framework/log_targets.h"
#include "log/log.h"

namespace quillmore::framework {

namespace fs = std::filesystem;
using base::UniqueFd;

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

// Splits a path or link text at "/", keeping empty and "." parts for the caller to skip.
std::deque<std::string> split_path(std::string_view text) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// As the kernel follows links; beyond this many a lookup fails with ELOOP.
constexpr int kMaxLinkHops = 40;

enum class LinkEnd { inside, outside, loop };

// Where a link in `folder` (its parts below `root`) with `target` leads, following every link it
// passes through or ends on. A part that does not exist, or is no folder, is taken as named: a
// lookup through it fails anyway, so judging it by its text alone is the safe side.
LinkEnd follow_link(const fs::path& root, std::vector<std::string> folder, std::string_view target) {
  if (target.empty() || target.front() == '/') return LinkEnd::outside;
  std::deque<std::string> pending = split_path(target);
  int hops = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (folder.empty()) return LinkEnd::outside;
      folder.pop_back();
      continue;
    }
    folder.push_back(part);
    fs::path here = root;
    for (const auto& name : folder) here /= name;
    struct stat info {};
    if (lstat(here.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
    if (++hops > kMaxLinkHops) return LinkEnd::loop;
    std::array<char, 4096> text{};
    const ssize_t length = readlink(here.c_str(), text.data(), text.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) return LinkEnd::outside;
    const std::string_view next(text.data(), static_cast<std::size_t>(length));
    if (next.front() == '/') return LinkEnd::outside;
    folder.pop_back();
    auto parts = split_path(next);
    pending.insert(pending.begin(), parts.begin(), parts.end());
  }
  return LinkEnd::inside;
}

// Judges every link of the unpacked tree by where it really leads, links on the way included, so
// that links which each stay inside by their text cannot lead out together.
base::Status check_links(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    const fs::path relative = it->path().lexically_relative(root);
    std::vector<std::string> folder;
    for (const auto& part : relative.parent_path()) folder.push_back(part.string());
    const fs::path target = fs::read_symlink(it->path(), ec);
    if (ec) break;
    switch (follow_link(root, std::move(folder), target.native())) {
      case LinkEnd::inside: break;
      case LinkEnd::outside:
        return base::error(fmt::format("the update archive's link {} points outside the folder", relative.string()));
      case LinkEnd::loop: return base::error(fmt::format("the update archive's link {} loops", relative.string()));
    }
  }
  if (ec) return base::error(fmt::format("cannot check the unpacked update: {}", ec.message()));
  return {};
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

// What a failed exchange with `app_dir` means for replacing it.
base::Status exchange_failure(const fs::path& app_dir, int error) {
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
    return base::error(fmt::format("cannot replace {}: this file system cannot swap folders in one step", app_dir.string()));
  }
  return base::error(fmt::format("cannot replace {}: {}", app_dir.string(), errno_text(error)));
}

// Swaps the two folders in one step, or not at all: two renames would leave no installed copy at
// all to a process that dies between them. Afterwards `fresh` names the old copy.
base::Status swap_in(const fs::path& fresh, const fs::path& app_dir, const ExchangeFolders& exchange) {
  const int error = exchange(fresh, app_dir);
  if (error == 0) return {};
  return exchange_failure(app_dir, error);
}

// "." + the folder's name + "." + kind + "-": what the updater names its files beside the folder,
// followed by the six characters mkstemp and mkdtemp fill in.
constexpr std::array<std::string_view, 3> kLeftoverKinds = {"download", "update", "old"};

std::string leftover_prefix(const fs::path& app_dir, std::string_view kind) {
  return fmt::format(".{}.{}-", app_dir.filename().string(), kind);
}

// A new folder beside `app_dir` named as the updater's own of `kind`, or the reason there is none.
base::Result<fs::path> make_folder_beside(const fs::path& app_dir, std::string_view kind) {
  std::string name = (app_dir.parent_path() / (leftover_prefix(app_dir, kind) + "XXXXXX")).string();
  if (!mkdtemp(name.data())) {
    return base::error(fmt::format("cannot write beside {}: {}", app_dir.string(), errno_text(errno)));
  }
  return fs::path(name);
}

bool is_leftover(std::string_view name, const fs::path& app_dir) {
  return std::any_of(kLeftoverKinds.begin(), kLeftoverKinds.end(),
                     [&](std::string_view kind) { return base::is_temporary_name(name, leftover_prefix(app_dir, kind)); });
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
      // Where a link leads is judged once the whole tree is there (check_links).
      const char* target = archive_entry_symlink(entry);
      if (!target || target[0] == '\0' || target[0] == '/') {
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
  return check_links(into);
}

int exchange_folders(const fs::path& a, const fs::path& b) {
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

base::Result<UniqueFd> lock_installed_folder(const fs::path& app_dir) {
  UniqueFd folder(open(app_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return base::error(fmt::format("cannot open {}: {}", app_dir.string(), errno_text(errno)));
  if (flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return base::error(fmt::format("another update of {} is running", app_dir.string()));
    return base::error(fmt::format("cannot lock {}: {}", app_dir.string(), errno_text(errno)));
  }
  return folder;
}

base::Status remove_update_leftovers(const fs::path& app_dir) {
  const fs::path parent = app_dir.parent_path();
  UniqueFd beside(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!beside) return base::error(fmt::format("cannot open {}: {}", parent.string(), errno_text(errno)));
  base::Status removed;
  for (const auto& name : base::names_in(beside.get())) {
    if (!is_leftover(name, app_dir) || base::remove_at(beside.get(), name)) continue;
    if (removed) removed = base::error(fmt::format("cannot remove {}: {}", (parent / name).string(), errno_text(errno)));
  }
  return removed;
}

base::Status probe_folder_exchange(const fs::path& app_dir, const ExchangeFolders& exchange) {
  auto first = make_folder_beside(app_dir, "update");
  if (!first) return base::error(first.error());
  auto second = make_folder_beside(app_dir, "old");
  if (!second) {
    remove_tree(*first);
    return base::error(second.error());
  }
  // Both stay empty, so each name is removed alike whether or not they were swapped.
  const int error = exchange(*first, *second);
  remove_tree(*first);
  remove_tree(*second);
  if (error == 0) return {};
  return exchange_failure(app_dir, error);
}

base::Status install_update_archive(const fs::path& archive_file, const fs::path& app_dir,
                                    const std::vector<std::string>& required_files, const ExchangeFolders& exchange) {
  const fs::path parent = app_dir.parent_path();
  auto made = make_folder_beside(app_dir, "update");
  if (!made) return base::error(made.error());
  const fs::path staging = *made;
  const fs::path fresh = staging / "app";
  auto installed = [&]() -> base::Status {
    if (auto unpacked = unpack_update_archive(archive_file, fresh); !unpacked) return unpacked;
    if (auto checked = check_unpacked(fresh, required_files); !checked) return checked;
    // The new files reach the disk before the swap makes them the application.
    if (UniqueFd fd(open(fresh.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); fd) syncfs(fd.get());
    if (chmod(fresh.c_str(), 0755) != 0) return base::error(fmt::format("cannot unpack: {}", errno_text(errno)));
    if (auto swapped = swap_in(fresh, app_dir, exchange); !swapped) return swapped;
    sync_folder(parent);
    return {};
  }();
  // The old copy (after a swap) or the partial new one (after a failure).
  remove_tree(staging);
  return installed;
}

}  // namespace quillmore::framework

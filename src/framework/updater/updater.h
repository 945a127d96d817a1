#pragma once
// The updater: reads the release manifest, downloads the archive, verifies its signature against
// the configured public key and installs it. The updater plugin makes one from the configuration's
// "updater" section through a factory, so that tests can put their own in its place.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "framework/semver.h"
#include "framework/updater/install.h"

namespace quillmore::framework {

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // release-manifest addresses, tried in order
  std::string pubkey;                  // Base64 of the minisign public key text

  // The installed application: the folder of the running program, which is an installed copy only
  // when this file lies beside it (packaging/install writes it).
  std::string bundle_file_name = "bundle-info.json";
  // Test hooks: another application folder and program name than the running executable's, and
  // the certificate authorities to trust in place of the system's (TLS is verified either way).
  std::filesystem::path app_dir;
  std::string program_name;
  std::optional<std::filesystem::path> ca_file;
  // Test hook: how the installed folder is exchanged (none: exchange_folders).
  ExchangeFolders exchange;
};

// Called with each chunk's size and the total size when known.
using OnChunk = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
using OnDownloaded = std::function<void()>;

// What download_and_install needs; the updater that offered the update provides it.
class UpdateInstaller {
 public:
  virtual ~UpdateInstaller() = default;
  virtual base::Status download_and_install(const OnChunk& on_chunk, const OnDownloaded& on_finish) = 0;
  // Whether an installation could put the update in place here, found out without downloading it.
  virtual base::Status installable() { return {}; }
};

struct Update {
  std::string version;          // the offered version
  std::string current_version;  // the running one
  std::optional<std::string> date;
  std::optional<std::string> body;  // release notes
  std::shared_ptr<UpdateInstaller> installer;

  // Blocks until the archive is downloaded, verified and installed, or fails with a text fit to
  // show. A restart (AppHandle::restart) then starts the installed version.
  base::Status download_and_install(const OnChunk& on_chunk, const OnDownloaded& on_finish) const;
  // Fails, with a text fit to show, where download_and_install would fail whatever it downloads:
  // the installed folder cannot be swapped for another in one step there, nothing can be written
  // beside it, or another installation of it runs. Downloads nothing.
  base::Status installable() const;
};

class Updater {
 public:
  virtual ~Updater() = default;
  // Blocks until the manifest was read: nullopt when it offers no newer version.
  virtual base::Result<std::optional<Update>> check() = 0;
};

// Makes an updater for the running version from the configuration.
using UpdaterFactory =
    std::function<base::Result<std::shared_ptr<Updater>>(const UpdaterConfig& config, const SemVer& current_version)>;

// The factory the plugin uses unless it is given another: an updater that reads the manifest over
// HTTPS, offers a semantically newer version, verifies the archive's minisign signature and swaps
// the installed folder. A program that does not run from an installed application, or a public
// key that cannot be read, makes an error whose text says why.
UpdaterFactory default_updater_factory();

// The release updater itself, for the given configuration and running version.
base::Result<std::shared_ptr<Updater>> make_release_updater(const UpdaterConfig& config,
                                                            const SemVer& current_version);

}  // namespace quillmore::framework

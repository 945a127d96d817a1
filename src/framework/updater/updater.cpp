/*
 * Builds the release updater and its installer. make_release_updater parses the configured public
 * key and locates the installed application. ReleaseUpdater::check fetches a release manifest and,
 * when it offers a newer version, returns an Update whose installer is a ReleaseInstaller built
 * from that manifest. The installer takes the folder lock, clears leftovers, downloads the archive
 * beside the folder, verifies it against the manifest's version, installs it, and always removes
 * the download afterwards.
 */
#include "framework/updater/updater.h"

#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <system_error>

#include "framework/http_request.h"
#include "framework/log_targets.h"
#include "framework/updater/http.h"
#include "framework/updater/install.h"
#include "framework/updater/manifest.h"
#include "framework/updater/signature.h"
#include "log/log.h"

namespace quillmore::framework {

namespace fs = std::filesystem;

base::Status Update::download_and_install(const OnChunk& on_chunk, const OnDownloaded& on_finish) const {
  // An Update with no installer cannot be downloaded or probed, so both of its methods fail with
  // the same text.
  if (!installer) return base::error("this update cannot be installed");
  return installer->download_and_install(on_chunk, on_finish);
}

base::Status Update::installable() const {
  if (!installer) return base::error("this update cannot be installed");
  return installer->installable();
}

namespace {

struct InstalledApp {
  fs::path folder;
  std::string program_name;
};

base::Result<InstalledApp> installed_app(const UpdaterConfig& config) {
  InstalledApp app{config.app_dir, config.program_name};
  // The running executable is read only when a test hook leaves the folder or the program name
  // unset, and a value that is set always wins over the one from /proc/self/exe.
  if (app.folder.empty() || app.program_name.empty()) {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return base::error(fmt::format("the running program cannot be located: {}", ec.message()));
    if (app.folder.empty()) app.folder = program.parent_path();
    if (app.program_name.empty()) app.program_name = program.filename().string();
  }
  std::error_code ec;
  // The bundle file beside the program is what marks an installed copy, so a program that is not
  // installed makes make_release_updater fail before any check runs.
  if (!fs::is_regular_file(app.folder / config.bundle_file_name, ec)) {
    return base::error(fmt::format("this program does not run from an installed application (no {} in {})",
                                   config.bundle_file_name, app.folder.string()));
  }
  return app;
}

class ReleaseInstaller final : public UpdateInstaller {
 public:
  ReleaseInstaller(ReleaseManifest manifest, MinisignPublicKey key, InstalledApp app, std::string bundle_file_name,
                   UpdateHttpOptions http, ExchangeFolders exchange)
      : manifest_(std::move(manifest)),
        key_(key),
        app_(std::move(app)),
        bundle_file_name_(std::move(bundle_file_name)),
        http_(std::move(http)),
        exchange_(exchange ? std::move(exchange) : ExchangeFolders(exchange_folders)) {}

  base::Status installable() override {
    // Under the lock, so that no installation running meanwhile takes the probe's folders for
    // leftovers.
    auto lock = lock_installed_folder(app_.folder);
    if (!lock) return base::error(lock.error());
    return probe_folder_exchange(app_.folder, exchange_);
  }

  // The lock is taken before leftovers are removed, so another run's live download is not taken
  // for a leftover. on_finish fires before verification, so the caller learns the download ended
  // before the signature is checked.
  base::Status download_and_install(const OnChunk& on_chunk, const OnDownloaded& on_finish) override {
    const std::string& url = manifest_.archive.url;
    if (!url.starts_with("https://")) {
      log::warn(log_targets::core, "the update archive is not fetched over HTTPS: {}", url);
    }
    // Held until the new copy is in place, so that no other run removes this one's files as
    // leftovers; what an interrupted run left is removed now.
    auto lock = lock_installed_folder(app_.folder);
    if (!lock) return base::error(lock.error());
    // A failure to remove leftovers is only logged, so a stale file does not block the update.
    if (auto removed = remove_update_leftovers(app_.folder); !removed) log::warn(log_targets::core, "{}", removed.error());
    // The download lies beside the application, on the file system it is unpacked to.
    std::string download_template =
        (app_.folder.parent_path() / ("." + app_.folder.filename().string() + ".download-XXXXXX")).string();
    // mkstemp replaces the trailing XXXXXX and creates the file. For a folder /opt/app the
    // download becomes a hidden /opt/.app.download-ab12Cd, on the same file system as the folder.
    // Only the path is kept: the descriptor is closed, and the download writes by path.
    const int fd = mkstemp(download_template.data());
    if (fd < 0) {
      return base::error(fmt::format("cannot write beside {}: {}", app_.folder.string(),
                                     std::generic_category().message(errno)));
    }
    ::close(fd);
    const fs::path archive(download_template);
    // The steps run inside a lambda, so every early return still reaches the archive's removal
    // below; an error from that removal is ignored.
    auto result = [&]() -> base::Status {
      OnDownloadChunk chunk = on_chunk ? OnDownloadChunk(on_chunk) : OnDownloadChunk();
      if (auto downloaded = download_update_archive(url, archive, http_, chunk); !downloaded) return downloaded;
      if (on_finish) on_finish();
      if (auto verified = verify_update_signature(archive, manifest_.archive.signature, key_, manifest_.version);
          !verified) {
        return verified;
      }
      return install_update_archive(archive, app_.folder, {app_.program_name, bundle_file_name_}, exchange_);
    }();
    std::error_code ec;
    fs::remove(archive, ec);
    return result;
  }

 private:
  ReleaseManifest manifest_;
  MinisignPublicKey key_;
  InstalledApp app_;
  std::string bundle_file_name_;
  UpdateHttpOptions http_;
  ExchangeFolders exchange_;
};

class ReleaseUpdater final : public Updater {
 public:
  ReleaseUpdater(UpdaterConfig config, SemVer current, MinisignPublicKey key, InstalledApp app)
      : config_(std::move(config)),
        current_version_(current.to_string()),
        current_(std::move(current)),
        key_(key),
        app_(std::move(app)) {}

  base::Result<std::optional<Update>> check() override {
    UpdateHttpOptions http;
    http.ca_file = config_.ca_file;
    // The platform word the install report sends too.
    http.user_agent = application_user_agent(current_version_, "linux");
    // Only a failed fetch moves on to the next endpoint, and the last fetch error is what gets
    // returned. With no endpoints, this initial text is returned. A manifest that was fetched but
    // cannot be parsed ends the check at once.
    std::string failure = "the updater has no release manifest address";
    for (const auto& endpoint : config_.endpoints) {
      auto text = fetch_release_manifest(endpoint, http);
      if (!text) {
        failure = text.error();
        continue;
      }
      auto manifest = parse_release_manifest(*text, current_update_platform());
      if (!manifest) return base::error(manifest.error());
      // An equal or older version offers nothing. With 1.4.0 running, a manifest for 1.4.0 yields
      // nullopt, while one for 1.4.1 yields an Update.
      if (compare_versions(manifest->parsed_version, current_) <= 0) return std::optional<Update>();
      Update update;
      update.version = manifest->version;
      update.current_version = current_version_;
      update.date = manifest->date;
      update.body = manifest->notes;
      // The installer reuses the manifest fetch's HTTP options, so the archive download sends the
      // same user agent and trusts the same CA file.
      update.installer = std::make_shared<ReleaseInstaller>(std::move(*manifest), key_, app_,
                                                            config_.bundle_file_name, http, config_.exchange);
      return std::optional<Update>(std::move(update));
    }
    return base::error(failure);
  }

 private:
  UpdaterConfig config_;
  std::string current_version_;
  SemVer current_;
  MinisignPublicKey key_;
  InstalledApp app_;
};

}  // namespace

base::Result<std::shared_ptr<Updater>> make_release_updater(const UpdaterConfig& config,
                                                            const SemVer& current_version) {
  // The key is parsed before the application is located, so a malformed key is reported even when
  // the program is not installed.
  auto key = parse_public_key_base64(config.pubkey);
  if (!key) return base::error(key.error());
  auto app = installed_app(config);
  if (!app) return base::error(app.error());
  return std::shared_ptr<Updater>(
      std::make_shared<ReleaseUpdater>(config, current_version, *key, std::move(*app)));
}

UpdaterFactory default_updater_factory() { return make_release_updater; }

}  // namespace quillmore::framework

#include "framework/updater.h"

namespace quillmore::framework {

base::Status Update::download_and_install(const OnChunk& on_chunk, const OnDownloaded& on_finish) const {
  if (!installer) return base::error("this update cannot be installed");
  return installer->download_and_install(on_chunk, on_finish);
}

namespace {

// Stands in until the manifest reader and the signature check exist: every check fails with a text
// that the shell shows as it is.
class UnavailableUpdater final : public Updater {
 public:
  base::Result<std::optional<Update>> check() override { return base::error("updater not available yet"); }
};

}  // namespace

UpdaterFactory default_updater_factory() {
  return [](const UpdaterConfig&, const std::string&) -> base::Result<std::shared_ptr<Updater>> {
    return std::shared_ptr<Updater>(std::make_shared<UnavailableUpdater>());
  };
}

}  // namespace quillmore::framework

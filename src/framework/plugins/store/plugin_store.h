#pragma once
// Key-value stores, one per file in the application data folder; every open store is saved when
// the application exits.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/plugin.h"

namespace quillmore::framework {

namespace plugins {
class KeyValueStore;
}

class StorePlugin final : public Plugin {
 public:
  std::string_view name() const override { return "store"; }
  base::Status initialize(const AppHandle& app) override;
  void on_exit(const AppHandle& app) override;

  // Opens (or answers the already open) store of `file`; a relative name lives in the application
  // data folder. Every open after the first answers the same store.
  base::Result<std::shared_ptr<plugins::KeyValueStore>> store(const std::filesystem::path& file);

 private:
  WeakAppHandle app_;
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<plugins::KeyValueStore>> open_;
};

}  // namespace quillmore::framework

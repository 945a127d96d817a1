#pragma once
// The key-value store: one JSON object kept in memory and in one file, for small settings that
// must survive a restart (the shell keeps its zoom factor and whether the close hint was shown).
//
// Changes are written back on their own 100 ms after the last change, so that a burst of changes
// costs one write; save() writes at once. The file is replaced atomically, so a crash leaves either
// the old content or the new one. A file that cannot be read as one JSON object is never replaced:
// opening it fails and it stays on disk for the user to inspect.
//
// One store per file: two stores open on the same file would overwrite each other's changes, so
// whoever opens stores keeps the first one for a file and hands that one out again.

#include "base/clock.h"
#include "base/result.h"
#include "json/json.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace quillmore::framework::plugins {

class KeyValueStore {
 public:
  static constexpr std::chrono::milliseconds auto_save_delay{100};

  // Loads `file`; a missing file is an empty store. Fails, naming the file, when it is not JSON,
  // not a JSON object, or cannot be read. `clock` times the auto-save and must outlive the store.
  static base::Result<std::shared_ptr<KeyValueStore>> open(std::filesystem::path file, base::Clock& clock);

  // Writes what has not been saved yet; a failure is logged, as there is no one left to tell.
  ~KeyValueStore();

  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  // A copy of the value under `key`, or nullopt.
  std::optional<json::Json> get(std::string_view key) const;
  // Sets the value in memory and arms the auto-save.
  void set(std::string key, json::Json value);
  // Removes the key; false when it was not there (nothing changes then).
  bool remove(std::string_view key);

  // Writes the whole store to its file now. A failed write leaves the file as it was and the
  // changes in memory, still waiting to be saved.
  base::Status save();
  // Returns once no auto-save is pending or running.
  void flush();

  const std::filesystem::path& file() const { return file_; }

 private:
  KeyValueStore(std::filesystem::path file, base::Clock& clock, json::Json content);
  void note_change_locked();
  void run_auto_save();

  const std::filesystem::path file_;
  base::Clock& clock_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;  // a change was made, or the store closes
  std::condition_variable idle_;  // an auto-save finished
  json::Json content_;
  std::uint64_t version_ = 0;        // counts changes
  std::uint64_t saved_version_ = 0;  // the change that the file holds
  std::chrono::steady_clock::time_point last_change_{};
  bool pending_ = false;  // an auto-save is armed
  bool saving_ = false;   // the auto-save is writing
  bool closing_ = false;

  std::mutex write_mutex_;  // one write at a time, so an older snapshot never lands last
  std::thread saver_;
};

}  // namespace quillmore::framework::plugins

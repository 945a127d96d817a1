/*
 * Loads the file into one in-memory JSON object, then a thread started by the constructor waits
 * for changes and writes them after they settle. set and remove bump a version counter under
 * mutex_ and wake that thread. save() takes a snapshot and its version under mutex_, writes
 * outside it, then records the version as saved. The destructor stops the thread first and then
 * writes whatever is still unsaved itself.
 */
#include "framework/plugins/store/store.h"

#include "base/file.h"
#include "framework/atomic_file.h"
#include "log/log.h"

#include <algorithm>

namespace quillmore::framework::plugins {
namespace {

constexpr std::string_view log_target = "quillmore_framework::plugins::store";

base::Result<json::Json> load(const std::filesystem::path& file) {
  auto text = base::read_file_if_present(file);
  if (!text) return base::error(text.error());
  // A missing file is an empty store, and nothing is written until something changes.
  if (!text->has_value()) return json::Json::object();
  auto parsed = json::parse_outside_text(**text);
  if (!parsed) return base::error("the store file " + file.string() + " is " + parsed.error() + "; it was left as it is");
  json::Json content = std::move(*parsed);
  if (!content.is_object()) {
    return base::error("the store file " + file.string() + " does not hold a JSON object; it was left as it is");
  }
  return content;
}

}  // namespace

base::Result<std::shared_ptr<KeyValueStore>> KeyValueStore::open(std::filesystem::path file, base::Clock& clock) {
  auto content = load(file);
  if (!content) {
    // Unreadable, the file is neither used nor replaced: the user may still want what it holds.
    log::warn(log_target, "{}", content.error());
    return base::error(content.error());
  }
  return std::shared_ptr<KeyValueStore>(new KeyValueStore(std::move(file), clock, std::move(*content)));
}

KeyValueStore::KeyValueStore(std::filesystem::path file, base::Clock& clock, json::Json content)
    : file_(std::move(file)), clock_(clock), content_(std::move(content)) {
  saver_ = std::thread([this] { run_auto_save(); });
}

KeyValueStore::~KeyValueStore() {
  {
    std::lock_guard lock(mutex_);
    // closing_ is set under the mutex so the saver's wait predicate cannot miss it.
    closing_ = true;
  }
  wake_.notify_all();
  // After the join no other thread touches the members, so the final save below runs alone.
  saver_.join();
  bool unsaved;
  {
    std::lock_guard lock(mutex_);
    // For example, three changes with only the second written leave version 3 against saved
    // version 2, so the destructor writes.
    unsaved = version_ != saved_version_;
  }
  if (unsaved) {
    if (auto saved = save(); !saved) log::warn(log_target, "unsaved changes lost: {}", saved.error());
  }
}

std::optional<json::Json> KeyValueStore::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto found = content_.find(std::string(key));
  if (found == content_.end()) return std::nullopt;
  return *found;
}

void KeyValueStore::set(std::string key, json::Json value) {
  {
    std::lock_guard lock(mutex_);
    // Setting a key to the value it already holds still counts as a change and arms a write.
    content_[std::move(key)] = std::move(value);
    note_change_locked();
  }
  wake_.notify_all();
}

bool KeyValueStore::remove(std::string_view key) {
  {
    std::lock_guard lock(mutex_);
    // Nothing was erased, so the version, the timer and the saver stay as they were.
    if (content_.erase(std::string(key)) == 0) return false;
    note_change_locked();
  }
  wake_.notify_all();
  return true;
}

void KeyValueStore::note_change_locked() {
  ++version_;
  // The caller holds mutex_; each change restarts the delay measured from last_change_.
  last_change_ = clock_.now();
  pending_ = true;
}

base::Status KeyValueStore::save() {
  std::lock_guard write_lock(write_mutex_);
  std::string text;
  std::uint64_t version;
  {
    std::lock_guard lock(mutex_);
    // Strings set from native code need not be valid UTF-8; replacing bad bytes keeps the rest of
    // the store writable instead of failing every later save.
    text = content_.dump(2, ' ', false, json::Json::error_handler_t::replace);
    // The version is taken with the snapshot, so a change made while the file is being written
    // stays unsaved and is written later.
    version = version_;
  }
  text += '\n';
  if (auto written = write_file_atomically(file_, text); !written) return written;
  std::lock_guard lock(mutex_);
  // max keeps saved_version_ from moving back if an older snapshot's save finishes after a newer
  // one was recorded.
  saved_version_ = std::max(saved_version_, version);
  return {};
}

void KeyValueStore::flush() {
  std::unique_lock lock(mutex_);
  // idle_ is signalled after each auto-save round and when the saver thread ends, and closing_
  // releases any waiter once the store is being destroyed.
  idle_.wait(lock, [this] { return (!pending_ && !saving_) || closing_; });
}

void KeyValueStore::run_auto_save() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || closing_; });
    if (closing_) break;
    // Each change pushes the write back, so that a burst of changes becomes one write.
    for (;;) {
      // Example: a change at 0 ms makes the write due at 100 ms; another at 60 ms moves it, so on
      // waking at 100 ms the thread sleeps until 160 ms.
      auto due = last_change_ + auto_save_delay;
      auto now = clock_.now();
      if (now >= due || closing_) break;
      // The mutex is released while sleeping so get, set and remove are not blocked; the
      // destructor may wait out the rest of this sleep.
      lock.unlock();
      // Rounding up (0.3 ms left sleeps 1 ms) keeps the thread from waking just before the due
      // time and looping with zero-length sleeps.
      clock_.sleep_for(std::chrono::ceil<std::chrono::milliseconds>(due - now));
      lock.lock();
    }
    if (closing_) break;  // the destructor writes what is left
    // Cleared before the write, so a change made during the write arms another round.
    pending_ = false;
    // An explicit save() may already have written this change.
    if (version_ != saved_version_) {
      // saving_ keeps flush() waiting while the mutex is dropped for the write.
      saving_ = true;
      lock.unlock();
      auto saved = save();
      if (!saved) log::warn(log_target, "auto-save failed: {}", saved.error());
      lock.lock();
      saving_ = false;
    }
    idle_.notify_all();
  }
  idle_.notify_all();
}

}  // namespace quillmore::framework::plugins

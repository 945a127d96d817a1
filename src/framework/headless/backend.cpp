/*
 * Holds the headless backend's shared helpers: window lookup and injected-failure lookup, both
 * used under mutex_, and model_op, which takes the lock itself and fails only when a test injected
 * an error for that operation name.
 */
#include "framework/headless/backend.h"

namespace quillmore::framework::headless {

HeadlessBackend::HeadlessBackend() = default;

HeadlessBackend::~HeadlessBackend() = default;

std::optional<base::Error> HeadlessBackend::injected_locked(std::string_view op) const {
  auto it = failures_.find(op);
  if (it == failures_.end()) return std::nullopt;
  return base::error(it->second);
}

WindowRecord* HeadlessBackend::live_window_locked(WindowId id) {
  auto it = windows_.find(id);
  if (it == windows_.end() || it->second.destroyed) return nullptr;
  return &it->second;
}

base::Status HeadlessBackend::model_op(std::string_view op) const {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked(op)) return *e;
  return {};
}

}  // namespace quillmore::framework::headless

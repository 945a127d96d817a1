#include "framework/acl.h"

#include <fmt/format.h>

#include <functional>

namespace quillmore::framework::acl {
namespace {

// Splits "core:window:allow-show" into the manifest "core:window" and "allow-show"; a bare
// identifier belongs to `fallback`.
std::pair<std::string, std::string> split_identifier(std::string_view full, std::string_view fallback) {
  std::size_t colon = full.rfind(':');
  if (colon == std::string_view::npos) return {std::string(fallback), std::string(full)};
  return {std::string(full.substr(0, colon)), std::string(full.substr(colon + 1))};
}

// The permissions an identifier stands for, sets and default sets expanded.
base::Status resolve(const PermissionTable& table, std::string_view full, std::string_view app_manifest, int depth,
                     std::vector<const Permission*>& out) {
  if (depth > 8) return base::error(fmt::format("permission {} nests too deeply", full));
  auto [manifest_name, identifier] = split_identifier(full, app_manifest);
  auto manifest = table.manifests.find(manifest_name);
  if (manifest == table.manifests.end()) return base::error(fmt::format("unknown permission manifest {}", manifest_name));
  const Manifest& m = manifest->second;
  if (auto p = m.permissions.find(identifier); p != m.permissions.end()) {
    out.push_back(&p->second);
    return {};
  }
  const PermissionSet* set = nullptr;
  if (auto s = m.sets.find(identifier); s != m.sets.end()) {
    set = &s->second;
  } else if (identifier == "default" && m.default_set) {
    set = &*m.default_set;
  }
  if (set == nullptr) return base::error(fmt::format("unknown permission {}", full));
  for (const auto& member : set->permissions) {
    // A member without a prefix lives in the same manifest as its set.
    std::string qualified = member.find(':') == std::string::npos ? manifest_name + ":" + member : member;
    if (auto status = resolve(table, qualified, app_manifest, depth + 1, out); !status) return status;
  }
  return {};
}

bool context_matches(const ExecutionContext& context, const Caller& caller) {
  if (context.kind == ExecutionContext::Kind::local) return caller.local;
  return !caller.local && context.pattern && context.pattern->matches(caller.url);
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard matching with backtracking to the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

base::Status add_capability(PermissionTable& table, const Capability& capability, std::string_view app_manifest) {
  std::vector<ExecutionContext> contexts = capability.contexts;
  if (contexts.empty()) contexts.push_back(ExecutionContext::local());
  // Resolve everything first, so that a failure leaves the table as it was.
  std::vector<const Permission*> granted;
  for (const auto& identifier : capability.permissions) {
    std::vector<const Permission*> resolved;
    if (auto status = resolve(table, identifier, app_manifest, 0, resolved); !status) {
      return base::error(fmt::format("capability {}: {}", capability.identifier, status.error()));
    }
    granted.insert(granted.end(), resolved.begin(), resolved.end());
  }
  for (const Permission* permission : granted) {
    for (const auto& command : permission->allow) {
      auto& records = table.allowed[command];
      for (const auto& context : contexts) records.push_back(CommandRecord{context, capability.windows, {}});
    }
    for (const auto& command : permission->deny) table.denied.insert(command);
  }
  return {};
}

bool is_allowed(const PermissionTable& table, std::string_view command, const Caller& caller) {
  if (table.denied.find(command) != table.denied.end()) return false;
  auto records = table.allowed.find(std::string(command));
  if (records == table.allowed.end()) return false;
  for (const auto& record : records->second) {
    bool window_ok = false;
    for (const auto& pattern : record.windows) {
      if (glob_match(pattern, caller.window_label)) {
        window_ok = true;
        break;
      }
    }
    if (window_ok && context_matches(record.context, caller)) return true;
  }
  return false;
}

std::string not_allowed_message(std::string_view command) { return fmt::format("Command {} not allowed by ACL", command); }

std::string not_found_message(std::string_view command) { return fmt::format("Command {} not found", command); }

}  // namespace quillmore::framework::acl

#pragma once
// The page-command permission table and the check that every invoke passes before it reaches a
// command handler. Permissions come in manifests (the framework's own and the application's);
// capabilities grant permissions to windows for execution contexts and are resolved into one list
// of records per command, which is what the check consults.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "url/pattern.h"
#include "url/url.h"

namespace quillmore::framework::acl {

struct Permission {
  std::string identifier;  // "allow-app-info"; within a manifest, without the manifest's prefix
  std::optional<std::string> description;
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
  std::vector<std::string> platforms;  // kept for the record; see Capability
};

// A set of permission identifiers that one identifier stands for ("default").
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;
};

struct Manifest {
  std::string name;  // "core:window", "os", or the application's own name
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;  // by identifier
  std::map<std::string, PermissionSet> sets;
};

// Where the calling page comes from: the embedded assets, or a remote page whose address matches.
struct ExecutionContext {
  enum class Kind { local, remote };
  Kind kind = Kind::local;
  std::optional<url::HostPattern> pattern;  // remote only

  static ExecutionContext local() { return {}; }
  static ExecutionContext remote(url::HostPattern pattern) { return {Kind::remote, std::move(pattern)}; }
};

// One grant of one command. Scopes are not supported.
struct CommandRecord {
  ExecutionContext context;
  std::vector<std::string> windows;   // glob patterns over window labels
  std::vector<std::string> webviews;  // glob patterns; empty: none named
};

// A capability before resolution: which permissions go to which windows for which pages.
struct Capability {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> windows;           // glob patterns
  std::vector<ExecutionContext> contexts;     // in order; empty means the local context only
  std::vector<std::string> permissions;       // "manifest:identifier", or a bare identifier of the application's own manifest
  // Kept for the record only: the framework gives every platform the behaviour designed for macOS,
  // so a capability written for macOS applies here too.
  std::vector<std::string> platforms;
};

struct PermissionTable {
  std::map<std::string, Manifest> manifests;                  // by manifest name
  std::map<std::string, std::vector<CommandRecord>> allowed;  // by command name
  std::set<std::string, std::less<>> denied;                  // command names
};

// The calling frame, as the backend saw it (never as the page claims it).
struct Caller {
  std::string window_label;
  std::string webview_label;
  url::Url url;         // the address of the calling frame
  bool local = false;   // the frame's document was served from the embedded assets
};

// The names of the framework's own page commands ("plugin:os|platform", "core:window|show", ...)
// and its permission manifests, by manifest name.
std::map<std::string, Manifest> framework_manifests();

// The identifier of the permission that allows ("allow") or denies ("deny") one command: the kind,
// "-", and the command with every "_" replaced by "-" ("allow-open-url").
std::string permission_identifier(std::string_view kind, std::string_view command);

// A manifest with exactly one allow and one deny permission for each command, and no default set.
// The permissions name the commands as `command_prefix` followed by the command ("plugin:os|").
Manifest command_manifest(std::string name, std::string_view command_prefix, std::span<const std::string_view> commands);

// Appends the records of one capability: for each granted permission in turn, for each command it
// allows, one record per execution context, in order; commands it denies go to the denied list.
// Fails when a permission or a manifest is unknown. Application permissions named without a
// prefix are looked up in the manifest `app_manifest`.
base::Status add_capability(PermissionTable& table, const Capability& capability, std::string_view app_manifest);

// File-name style wildcards: "*" any run of characters, "?" one character; nothing else is special.
bool glob_match(std::string_view pattern, std::string_view text);

// Decides an invoke: refused when the command is denied, has no record, or no record's window
// pattern matches the caller's window while its context matches the caller's page.
bool is_allowed(const PermissionTable& table, std::string_view command, const Caller& caller);

// The refusal's text: "Command {} not allowed by ACL".
std::string not_allowed_message(std::string_view command);
// "Command {} not found", when an allowed command has no handler.
std::string not_found_message(std::string_view command);

}  // namespace quillmore::framework::acl

/*
 * Fills a script template by replacing each {{NAME}} whose name is upper-case letters, digits and
 * underscores and matches an insert. The insert's source is copied in unchanged, and any other
 * braces stay as they are.
 */
#include "json/script_template.h"

namespace quillmore::json {

namespace {

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";

bool is_placeholder_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

const ScriptInsert* find_insert(std::initializer_list<ScriptInsert> inserts, std::string_view name) {
  for (const auto& insert : inserts) {
    // With duplicate names the first insert wins.
    if (insert.name == name) return &insert;
  }
  return nullptr;
}

}  // namespace

std::string fill_script_template(std::string_view script_template, std::initializer_list<ScriptInsert> inserts) {
  // Only one trailing newline is dropped.
  if (script_template.ends_with('\n')) script_template.remove_suffix(1);
  std::string script;
  script.reserve(script_template.size());
  std::size_t at = 0;
  while (at < script_template.size()) {
    const std::size_t open = script_template.find(kOpen, at);
    // With no further "{{", or no "}}" after it, the rest is copied as it stands.
    if (open == std::string_view::npos) break;
    const std::size_t close = script_template.find(kClose, open + kOpen.size());
    if (close == std::string_view::npos) break;
    const std::string_view name = script_template.substr(open + kOpen.size(), close - open - kOpen.size());
    const ScriptInsert* insert = is_placeholder_name(name) ? find_insert(inserts, name) : nullptr;
    if (!insert) {
      // Not ours: keep the first brace and look again from the next one, so that "{{{NAME}}" still
      // finds its placeholder.
      script.append(script_template.substr(at, open + 1 - at));
      at = open + 1;
      continue;
    }
    script.append(script_template.substr(at, open - at));
    script.append(insert->source);
    // Scanning resumes after the placeholder, so inserted source is never searched for
    // placeholders.
    at = close + kClose.size();
  }
  script.append(script_template.substr(at));
  return script;
}

}  // namespace quillmore::json

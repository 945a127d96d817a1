#pragma once
// Page scripts that carry values are .js templates compiled into the program; a placeholder
// "{{NAME}}" (capital letters, digits and "_") marks where a value goes.

#include <initializer_list>
#include <string>
#include <string_view>

namespace quillmore::json {

// The script text to put in place of one placeholder. It goes in as it is, so a value from
// outside must already be a JSON-encoded text (encode_string) or JSON (dump_sorted).
struct ScriptInsert {
  std::string_view name;
  std::string_view source;
};

// The template with each placeholder replaced by the source given for its name. It is one pass over
// the template alone: an inserted source is never searched, so a value that itself holds
// "{{ROUTE}}" stays as it is. The final line break of the template's file is not part of the
// script. A placeholder with no source given, or anything else in braces, is kept unchanged.
std::string fill_script_template(std::string_view script_template, std::initializer_list<ScriptInsert> inserts);

}  // namespace quillmore::json

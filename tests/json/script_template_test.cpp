/*
 * Checks fill_script_template, which replaces each {{NAME}} whose name is in the given map with
 * its value in a single pass and leaves every other brace sequence as written. One final line
 * break of the template is dropped, and inserted text is never searched again.
 */
#include "json/script_template.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmore::json {
namespace {

TEST(FillScriptTemplate, ReplacesEachPlaceholderOnceAndKeepsEverythingElse) {
  struct Case {
    const char* name;
    std::string script_template;
    std::string expected;
  };
  // Names must match exactly: "{{a}}", "{{A B}}", "{{}}" and the unknown "{{C}}" stay, while in
  // "{{{A}}}" the inner "{{A}}" is replaced, leaving "{1}".
  const Case cases[] = {
      {"each placeholder, in any order", "f({{B}}, {{A}});", "f(\"b\", 1);"},
      {"a placeholder used twice", "{{A}} + {{A}}", "1 + 1"},
      {"the file's final line break is dropped", "go({{A}});\n", "go(1);"},
      {"only the last one", "go();\n\n", "go();\n"},
      {"braces of the script stay", "{ {{A}}; } {{}} {{a}} {{A B}}", "{ 1; } {{}} {{a}} {{A B}}"},
      {"a third brace is the script's", "{{{A}}}", "{1}"},
      {"an unknown name stays", "{{C}}{{A}}", "{{C}}1"},
      {"an unclosed one stays", "{{A}} {{A", "1 {{A"},
      {"no placeholder", "plain();", "plain();"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fill_script_template(c.script_template, {{"A", "1"}, {"B", "\"b\""}}), c.expected) << c.name;
  }
}

TEST(FillScriptTemplate, NeverLooksForPlaceholdersInWhatItInserted) {
  // Each value holds the other's placeholder, so any second pass would change the output; both
  // come out literally.
  EXPECT_EQ(fill_script_template("x({{A}}, {{B}})", {{"A", "\"{{B}}\""}, {"B", "\"{{A}}\""}}),
            "x(\"{{B}}\", \"{{A}}\")");
}

}  // namespace
}  // namespace quillmore::json

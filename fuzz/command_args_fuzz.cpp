// A page's command arguments: the text a page sends read as the bridge reads it, then every key
// read with every reader. Every answer is UTF-8, and the invoke is answered exactly once however
// many readers fail.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/args.h"
#include "framework/invoke.h"
#include "fuzz_support.h"

using namespace quillmore;

namespace {

// Collects every answer the responder gives: the count shows how many replies were made once all
// readers have run, and the texts are kept for the UTF-8 check at the end.
struct Answers {
  int count = 0;
  std::vector<std::string> texts;
};

// Runs both readers on every key. The result of commands::read_arg is dropped, so only its effect
// on the invoke's responder matters, and the exactly-once check below sees that effect.
template <typename T>
void read_all(framework::Invoke& invoke, const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    auto value = invoke.arg<T>(key);
    if (!value) fuzz::check_utf8(value.error(), "a reader's error is UTF-8");
    commands::read_arg<T>(invoke, key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  auto args = framework::read_invoke_args("fuzz_command", text);
  if (!args) {
    fuzz::check_utf8(args.error(), "a refusal is UTF-8");
    return 0;
  }
  // "missing" and "" are tried even when the arguments are not an object. The object's own keys
  // are added after them, and a repeated key is simply read twice.
  std::vector<std::string> keys = {"missing", ""};
  if (args->is_object()) {
    for (const auto& [key, value] : args->items()) keys.push_back(key);
  }

  Answers answers;
  {
    framework::Invoke invoke{"fuzz_command", std::move(*args),
                             framework::acl::Caller{"main", "main", *url::Url::parse("https://app.quillmore.example/"), false},
                             framework::Responder("fuzz_command", [&answers](framework::InvokeAnswer answer) {
                               ++answers.count;
                               answers.texts.push_back(answer.ok ? answer.json_text() : answer.error);
                             })};
    read_all<std::string>(invoke, keys);
    read_all<bool>(invoke, keys);
    read_all<std::uint32_t>(invoke, keys);
    read_all<std::int64_t>(invoke, keys);
    read_all<double>(invoke, keys);
    read_all<json::Json>(invoke, keys);
    read_all<std::optional<std::string>>(invoke, keys);
    read_all<std::optional<bool>>(invoke, keys);
    read_all<std::optional<std::uint32_t>>(invoke, keys);
    read_all<std::optional<std::int64_t>>(invoke, keys);
    read_all<std::optional<double>>(invoke, keys);
    // If no reader answered, this gives the one answer; resolving again after a reader had
    // answered would make the count 2.
    if (!invoke.responder.answered()) invoke.responder.resolve(invoke.args);
  }
  fuzz::check(answers.count == 1, "answered exactly once", std::to_string(answers.count));
  for (const auto& answer : answers.texts) fuzz::check_utf8(answer, "an answer is UTF-8");
  return 0;
}

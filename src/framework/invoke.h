#pragma once
// The page-command bridge: what a page's `window.__QUILLMORE__.invoke(command, args)` becomes on
// the native side. Every invoke is checked against the permission table first; an allowed one goes
// to the framework's own plugin commands or to the application's invoke handler, on the main
// thread, and is answered through its Responder.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "framework/acl.h"
#include "json/json.h"

namespace quillmore::framework {

class AppHandle;
class Window;

// The answer a page receives: its promise resolves with `value` or rejects with `error`.
struct InvokeAnswer {
  bool ok = true;
  json::Json value;   // when ok
  std::string error;  // when not ok
  // When ok and set: the exact JSON text the page receives, for answers whose key order is fixed
  // (`value` holds the same answer with sorted keys).
  std::optional<std::string> text = std::nullopt;

  // The JSON text the page receives when ok.
  std::string json_text() const { return text ? *text : value.dump(); }
};

// Answers one invoke, exactly once: the first resolve or reject wins and later ones are ignored.
// Copies share the answer. When the last copy goes away unanswered, the page's promise is rejected
// ("command {} was not answered"), so that a page never waits forever.
class Responder {
 public:
  using Deliver = std::function<void(InvokeAnswer)>;

  Responder(std::string command, Deliver deliver);

  // Both return false when the invoke was answered already.
  bool resolve(json::Json value) const;
  // Resolves with an object whose keys reach the page in the order they were inserted.
  bool resolve_ordered(const json::OrderedJson& value) const;
  bool reject(std::string error) const;
  bool answered() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

struct Invoke {
  std::string command;
  json::Json args;  // a JSON object (null when the page passed none)
  acl::Caller caller;
  Responder responder;

  // Reads one argument. Required readers fail on a missing key (or null) with
  // "invalid args `{key}` for command `{command}`: command {command} missing required key {key}";
  // every reader fails on a value of the wrong type with "invalid args `{key}` for command
  // `{command}`: {what was found and what was expected}". Optional readers answer nullopt for a
  // missing key or null. Supported types: std::string, bool, std::uint32_t, std::int64_t, double,
  // json::Json (any value; a missing key reads as null), and std::optional of the first five.
  template <typename T>
  base::Result<T> arg(std::string_view key) const;
};

// How deeply the arrays and objects of a page's arguments may nest: as deep as any text from
// outside.
inline constexpr std::size_t kMaxInvokeArgsDepth = json::kMaxDepth;

// The arguments of a page's invoke, read from the JSON text the page sent. Every backend reads
// them through this before anything else touches them, whichever frame sent them and whether or
// not it may call the command: text nested deeper than kMaxInvokeArgsDepth is refused, with an
// error for the page, before it is parsed; text that is not JSON (which the page-side bridge
// never sends) reaches no command either.
base::Result<json::Json> read_invoke_args(std::string_view command, std::string_view text);

// The application's handler: answers through the invoke's responder and returns true when it knows
// the command; false (responder untouched) makes the framework answer "Command {} not found".
using InvokeHandler = std::function<bool(const AppHandle&, const Window&, Invoke&)>;

}  // namespace quillmore::framework

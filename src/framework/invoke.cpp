#include "framework/invoke.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <limits>

namespace quillmore::framework {

struct Responder::Shared {
  std::string command;
  Deliver deliver;
  std::atomic<bool> answered{false};

  bool answer(InvokeAnswer answer) {
    if (answered.exchange(true)) return false;
    if (deliver) deliver(std::move(answer));
    return true;
  }

  ~Shared() {
    // A page must never wait forever for a command that its handler dropped. The message is made
    // only then: nearly every invoke was answered, and the round trip should not pay for it.
    if (answered.exchange(true)) return;
    if (deliver) deliver(InvokeAnswer{false, nullptr, fmt::format("command {} was not answered", command)});
  }
};

Responder::Responder(std::string command, Deliver deliver) : shared_(std::make_shared<Shared>()) {
  shared_->command = std::move(command);
  shared_->deliver = std::move(deliver);
}

bool Responder::resolve(json::Json value) const { return shared_->answer(InvokeAnswer{true, std::move(value), {}}); }

bool Responder::resolve_ordered(const json::OrderedJson& value) const {
  return shared_->answer(InvokeAnswer{true, json::Json(value), {}, json::dump_ordered(value)});
}

bool Responder::reject(std::string error) const {
  return shared_->answer(InvokeAnswer{false, nullptr, std::move(error)});
}

bool Responder::answered() const { return shared_->answered.load(); }

base::Result<json::Json> read_invoke_args(std::string_view command, std::string_view text) {
  if (json::nested_deeper_than(text, kMaxInvokeArgsDepth)) {
    return base::error(
        fmt::format("invalid args for command `{}`: nested deeper than {} levels", command, kMaxInvokeArgsDepth));
  }
  auto args = json::parse(text);
  if (!args) return base::error(acl::not_allowed_message(command));
  return std::move(*args);
}

namespace {

// How a found value is named in a type error, in the style of the JSON reader's messages.
std::string unexpected(const json::Json& v) {
  switch (v.type()) {
    case json::Json::value_t::null:
      return "null";
    case json::Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case json::Json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::Json::value_t::number_float:
      return fmt::format("floating point `{}`", v.dump());
    case json::Json::value_t::string:
      return fmt::format("string {}", v.dump());
    case json::Json::value_t::array:
      return "sequence";
    case json::Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const json::Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected(v), expected);
}

// Reads one present, non-null value; the error is the reader's message alone.
template <typename T>
base::Result<T> read(const json::Json& v);

template <>
base::Result<std::string> read<std::string>(const json::Json& v) {
  if (!v.is_string()) return base::error(invalid_type(v, "a string"));
  return v.get<std::string>();
}

template <>
base::Result<bool> read<bool>(const json::Json& v) {
  if (!v.is_boolean()) return base::error(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

template <>
base::Result<std::uint32_t> read<std::uint32_t>(const json::Json& v) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max()) return base::error(fmt::format("invalid value: integer `{}`, expected u32", n));
    return static_cast<std::uint32_t>(n);
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < 0 || n > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
      return base::error(fmt::format("invalid value: integer `{}`, expected u32", n));
    }
    return static_cast<std::uint32_t>(n);
  }
  return base::error(invalid_type(v, "u32"));
}

template <>
base::Result<std::int64_t> read<std::int64_t>(const json::Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return base::error(fmt::format("invalid value: integer `{}`, expected i64", n));
    }
    return static_cast<std::int64_t>(n);
  }
  return base::error(invalid_type(v, "i64"));
}

template <>
base::Result<double> read<double>(const json::Json& v) {
  if (!v.is_number()) return base::error(invalid_type(v, "f64"));
  return v.get<double>();
}

template <typename T>
struct Optional : std::false_type {};
template <typename T>
struct Optional<std::optional<T>> : std::true_type {
  using Inner = T;
};

std::string arg_error(std::string_view key, std::string_view command, std::string_view message) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

}  // namespace

template <typename T>
base::Result<T> Invoke::arg(std::string_view key) const {
  const json::Json* found = nullptr;
  if (args.is_object()) {
    auto it = args.find(std::string(key));
    if (it != args.end()) found = &*it;
  }
  if constexpr (std::is_same_v<T, json::Json>) {
    return found ? *found : json::Json(nullptr);
  } else if constexpr (Optional<T>::value) {
    using Inner = typename Optional<T>::Inner;
    if (found == nullptr || found->is_null()) return T{std::nullopt};
    auto value = read<Inner>(*found);
    if (!value) return base::error(arg_error(key, command, value.error()));
    return T{std::move(value).value()};
  } else {
    if (found == nullptr) {
      return base::error(arg_error(key, command, fmt::format("command {} missing required key {}", command, key)));
    }
    auto value = read<T>(*found);
    if (!value) return base::error(arg_error(key, command, value.error()));
    return std::move(value).value();
  }
}

template base::Result<std::string> Invoke::arg<std::string>(std::string_view) const;
template base::Result<bool> Invoke::arg<bool>(std::string_view) const;
template base::Result<std::uint32_t> Invoke::arg<std::uint32_t>(std::string_view) const;
template base::Result<std::int64_t> Invoke::arg<std::int64_t>(std::string_view) const;
template base::Result<double> Invoke::arg<double>(std::string_view) const;
template base::Result<json::Json> Invoke::arg<json::Json>(std::string_view) const;
template base::Result<std::optional<std::string>> Invoke::arg<std::optional<std::string>>(std::string_view) const;
template base::Result<std::optional<bool>> Invoke::arg<std::optional<bool>>(std::string_view) const;
template base::Result<std::optional<std::uint32_t>> Invoke::arg<std::optional<std::uint32_t>>(std::string_view) const;
template base::Result<std::optional<std::int64_t>> Invoke::arg<std::optional<std::int64_t>>(std::string_view) const;
template base::Result<std::optional<double>> Invoke::arg<std::optional<double>>(std::string_view) const;

}  // namespace quillmore::framework

#pragma once
// Reading a command's arguments with the framework's readers: the first argument that fails
// rejects the invoke with the reader's error, and the command then does nothing at all.

#include <optional>
#include <string_view>
#include <utility>

#include "framework/invoke.h"

namespace quillmore::commands {

// The argument, or nullopt after rejecting the invoke. For an optional argument T is itself a
// std::optional, whose nullopt means "not given".
template <typename T>
std::optional<T> read_arg(framework::Invoke& invoke, std::string_view key) {
  auto value = invoke.arg<T>(key);
  if (!value) {
    invoke.responder.reject(value.error());
    return std::nullopt;
  }
  return std::optional<T>(std::move(value).value());
}

}  // namespace quillmore::commands

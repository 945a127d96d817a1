#include "process/process_args.h"

#include <mutex>

namespace quillmore::process {

namespace {
std::mutex args_mutex;
std::vector<std::string>& stored_args() {
  static std::vector<std::string> args;
  return args;
}
}  // namespace

void set_process_args(std::vector<std::string> args) {
  std::lock_guard lock(args_mutex);
  stored_args() = std::move(args);
}

std::vector<std::string> process_args() {
  std::lock_guard lock(args_mutex);
  return stored_args();
}

}  // namespace quillmore::process

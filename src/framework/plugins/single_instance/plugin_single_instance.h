#pragma once
// The single-instance guard: the first launch listens on a user-private socket; a later launch
// hands its arguments and working folder over and its process ends with status 0, during the build.
// When the running instance does not take it, the later launch ends with status 1 instead of
// running beside it. The running instance handles each hand-over on a worker thread of the async
// runtime, one at a time and in the order they arrived.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/plugin.h"

namespace quillmore::framework {

namespace plugins {
class SingleInstance;
}

using SecondLaunchHandler =
    std::function<void(const AppHandle& app, std::vector<std::string> args, std::string cwd)>;

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondLaunchHandler on_second_launch);
  ~SingleInstancePlugin() override;

  std::string_view name() const override { return "single-instance"; }
  // Takes the instance lock; when another instance runs, hands this launch over to it and ends the
  // process with status 0, or with status 1 when it did not take the launch (the headless backend
  // records that and the build fails instead).
  base::Status initialize(const AppHandle& app) override;
  void on_exit(const AppHandle& app) override;
  void release() override;

 private:
  SecondLaunchHandler on_second_launch_;
  std::unique_ptr<plugins::SingleInstance> instance_;
};

}  // namespace quillmore::framework

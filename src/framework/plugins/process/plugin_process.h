#pragma once
// Process control for pages: exit and restart.

#include "framework/plugin.h"

namespace quillmore::framework {

class ProcessPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "process"; }
  bool on_invoke(const AppHandle& app, const Window& window, Invoke& invoke) override;
};

}  // namespace quillmore::framework

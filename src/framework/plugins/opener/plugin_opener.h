#pragma once
// Opens addresses with the system's default handler.

#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/plugin.h"

namespace quillmore::framework {

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  base::Status initialize(const AppHandle& app) override;
  bool on_invoke(const AppHandle& app, const Window& window, Invoke& invoke) override;

  // Hands `url` to the system (GTK: g_app_info_launch_default_for_uri); callable from any thread.
  base::Status open_url(std::string_view url) const;

 private:
  WeakAppHandle app_;
};

}  // namespace quillmore::framework

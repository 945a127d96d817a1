#include "config/app_context.h"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>
#include <string>

#include "config/build_settings.h"
#include "config/builtin_config.h"
#include "config/permissions.h"
#include "process/fatal.h"

namespace quillmore::config {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

std::string text_at(const json::Json& config, const char* key) {
  auto it = config.find(key);
  if (it == config.end() || !it->is_string())
    process::end_process(std::string(builtin_config_source) + ": " + key + " is missing");
  return it->get<std::string>();
}

}  // namespace

framework::AssetTable embedded_assets() {
  framework::AssetTable assets;
  assets.add("/index.html", embedded::offline_index_html_br(), framework::AssetTable::Encoding::brotli);
  return assets;
}

framework::PackageInfo package_info() {
  auto version = framework::SemVer::parse(build_settings::version);
  if (!version) process::end_process(fmt::format("package version {} does not parse", build_settings::version));
  return framework::PackageInfo{
      .name = "Quillmore",
      .version = *version,
      .authors = "Vantorelle",
      .description = "Quillmore for Mac and Windows",
      .package_name = "quillmore-desktop",
  };
}

framework::Image default_window_icon() {
  // A filled disc with a light ring, drawn with a soft edge so that it stays round when scaled.
  constexpr std::uint32_t kSide = 32;
  std::vector<std::uint8_t> rgba(kSide * kSide * 4, 0);
  const double centre = (kSide - 1) / 2.0;
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      const double d = std::hypot(x - centre, y - centre);
      const double cover = std::clamp(15.5 - d, 0.0, 1.0);
      const bool ring = d > 7.0 && d < 10.0;
      std::uint8_t* px = &rgba[(y * kSide + x) * 4];
      px[0] = ring ? 0xF5 : 0x3B;
      px[1] = ring ? 0xF3 : 0x4A;
      px[2] = ring ? 0xFF : 0xC9;
      px[3] = static_cast<std::uint8_t>(std::lround(cover * 255));
    }
  }
  auto image = framework::Image::from_rgba(std::move(rgba), kSide, kSide);
  if (!image) process::end_process("default window icon: " + image.error());
  return std::move(image).value();
}

std::string product_name(const framework::AppHandle& app) { return app.config().product_name.value_or("Quillmore"); }

framework::Context build_app_context(framework::AssetTable assets) {
  const json::Json& config = builtin_config();
  framework::Context context;
  context.config.product_name = text_at(config, "productName");
  context.config.version = text_at(config, "version");
  context.config.identifier = text_at(config, "identifier");
  for (const auto& [name, section] : builtin_plugin_settings().items()) context.config.plugins.emplace(name, section);
  context.package = package_info();
  context.default_window_icon = default_window_icon();
  context.assets = std::move(assets);
  auto permissions = shell_permission_table();
  if (!permissions) process::end_process("the page-command permission table: " + permissions.error());
  context.permissions = std::move(permissions).value();
  return context;
}

framework::Context materialise_app_context() {
  // The one-shot result slot that the context thread fills.
  struct Slot {
    framework::AssetTable assets;
    std::optional<framework::Context> context;
  } slot{embedded_assets(), std::nullopt};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  auto context_thread_main = [](void* arg) -> void* {
    pthread_setname_np(pthread_self(), "app-context");
    auto* s = static_cast<Slot*>(arg);
    s->context = build_app_context(std::move(s->assets));
    return nullptr;
  };
  const int err = pthread_create(&thread, &attr, context_thread_main, &slot);
  pthread_attr_destroy(&attr);
  if (err != 0) process::end_process(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
  pthread_join(thread, nullptr);
  if (!slot.context) process::end_process("the application context was not created");
  return std::move(*slot.context);
}

}  // namespace quillmore::config

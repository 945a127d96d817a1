#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/app_context.h"
#include "config/build_settings.h"

namespace quillmore::config {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AppContext, HoldsTheBuiltInValues) {
  auto context = materialise_app_context();
  EXPECT_EQ(context.config.product_name, "Quillmore");
  EXPECT_EQ(context.config.version, "1.0.5");
  EXPECT_EQ(context.config.identifier, "com.vantorelle.quillmore.desktop");
  std::vector<std::string> sections;
  for (const auto& [name, value] : context.config.plugins) sections.push_back(name);
  EXPECT_EQ(sections, (std::vector<std::string>{"deep-link", "quillmore", "updater"}));

  EXPECT_EQ(context.package.name, "Quillmore");
  EXPECT_EQ(context.package.version_text(), "1.0.5");
  EXPECT_EQ(context.package.version.major, 1u);
  EXPECT_EQ(context.package.version.minor, 0u);
  EXPECT_EQ(context.package.version.patch, 5u);
  EXPECT_TRUE(context.package.version.pre.empty() && context.package.version.build.empty());
  EXPECT_EQ(context.package.authors, "Vantorelle");
  EXPECT_EQ(context.package.description, "Quillmore for Mac and Windows");
  EXPECT_EQ(context.package.package_name, "quillmore-desktop");

  ASSERT_TRUE(context.default_window_icon);
  EXPECT_FALSE(context.default_window_icon->is_png());
  EXPECT_EQ(context.default_window_icon->width(), 32u);
  EXPECT_EQ(context.default_window_icon->height(), 32u);
  EXPECT_EQ(context.default_window_icon->bytes().size(), 4096u);
}

TEST(AppContext, ServesTheOfflinePageAsItsOneAsset) {
  auto assets = embedded_assets();
  EXPECT_TRUE(assets.contains("/index.html"));
  auto page = assets.serve("/");
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page->mime_type.rfind("text/html", 0), 0u) << page->mime_type;
  // The build serves a copy with its own dashboard host when that differs from the default.
  std::string expected = read_file(QUILLMORE_SOURCE_DIR "/offline/index.html");
  if (build_settings::dashboard_host != "app.quillmore.example")
    expected = read_file(QUILLMORE_BINARY_DIR "/generated/offline/index.html");
  EXPECT_EQ(page->body, expected);
}

}  // namespace
}  // namespace quillmore::config

#pragma once
// The application context: everything built into the program that the framework needs to build
// the application. Made once per process, before the build, and moved into the builder.

#include <string>

#include "framework/app.h"
#include "framework/assets.h"
#include "framework/context.h"

namespace quillmore::embedded {
// The offline start page, Brotli-compressed.
const base::Blob& offline_index_html_br();
}  // namespace quillmore::embedded

namespace quillmore::config {

// The embedded-asset table: the one asset "/index.html", the offline start page.
framework::AssetTable embedded_assets();

// The package information: "Quillmore" at the build's version, by "Vantorelle".
framework::PackageInfo package_info();

// The default window icon: 32 x 32 RGBA pixels.
framework::Image default_window_icon();

// Builds the context from the built-in configuration and the asset table. Every value is a
// constant of the program; a constant that does not parse is a broken build and ends the process.
framework::Context build_app_context(framework::AssetTable assets);

// Builds the context on a thread of its own with an 8 MiB stack, whatever the main thread's stack,
// and waits for it. A thread that cannot be started ends the process with "unable to create thread
// with 8MiB stack: <the system's error>".
framework::Context materialise_app_context();

// The product name the shell shows (window title, menus, status item, update dialogs): the
// configured product name, else "Quillmore". Not the framework's AppHandle::app_name(), which falls
// back to the package's name: without a configured name the shell still calls itself Quillmore,
// whatever package it is built into.
std::string product_name(const framework::AppHandle& app);

}  // namespace quillmore::config

#pragma once
// Which addresses the main window shows itself, and its web-view callbacks.

#include <string_view>

#include "config/flavour.h"
#include "framework/app.h"
#include "url/url.h"

namespace quillmore::links {

// The text without its trailing "/" characters (a view into the same text).
std::string_view trimslash(std::string_view text);

// Before each navigation of the main window: true lets it proceed.
bool navigation_handler(const framework::AppHandle& app, const config::Flavour& config, const url::Url& url);

// A page of the main window asks for a new window.
framework::NewWindowResponse new_window_handler(const framework::AppHandle& app, const url::Url& url,
                                                const framework::WindowFeatures& features);

// A page load of the main window started or finished.
void page_load_handler(const framework::AppHandle& app, const framework::Window& window, const url::Url& url,
                       framework::PageLoadEvent event);

}  // namespace quillmore::links

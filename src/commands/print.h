#pragma once
// Printing HTML handed over by the page: a window `print` shows it, and every finished load in
// that window prints once, 400 ms later.

#include <chrono>
#include <string>
#include <string_view>

#include "framework/app.h"

namespace quillmore::commands {

inline constexpr std::chrono::milliseconds kPrintDelay{400};

// "data:text/html;base64," and the HTML's bytes in standard Base64 (with padding).
std::string print_page_address(std::string_view html);

// The page command: closes a print window that is open and builds a new one on the HTML.
void print_html(const framework::AppHandle& app, framework::Invoke& invoke);

// The print window's page-load handler.
void print_window_page_load(const framework::Window& window, const url::Url& url, framework::PageLoadEvent event);

// Waits 400 ms on the runtime's blocking pool, then prints the window's page; a failure is logged.
void print_html_task(const framework::Window& window);

}  // namespace quillmore::commands

#pragma once
// Which addresses the main window shows itself and which go to the system, and the main window's
// web-view callbacks. Only the main window gets these handlers.

#include <optional>
#include <string>
#include <string_view>

#include "config/flavour.h"
#include "framework/app.h"
#include "url/url.h"

namespace quillmore::links {

// The text without its trailing "/" characters (a view into the same text).
std::string_view trimslash(std::string_view text);

// Whether the two URLs' origins are equal; an opaque origin equals no other.
bool same_origin(const url::Url& a, const url::Url& b);

// Whether the URL's origin is appUrl's or that of an extraOrigins entry.
bool is_app_origin(const config::Flavour& config, const url::Url& url);

// Whether the address belongs inside the main window: blob, data and about addresses and the
// framework's embedded pages always; http and https only on the dashboard's own origins; every
// other scheme never. Our framework serves nothing over http or https, so no local http(s) host
// counts as its own.
bool is_app_url(const config::Flavour& config, const url::Url& url);

// The text of a mailto address without its attachment parameters (query parameters whose name,
// percent-decoded and in any case, begins with "attach": attach, attachment, attachments, ...),
// which some mail clients take as local files to attach. The other parameters stay byte for byte;
// a query left empty goes with its "?". nullopt when there was nothing to remove.
std::optional<std::string> mailto_without_attachments(const url::Url& mailto);

// Hands an http, https or mailto address to the system's default handler; everything else is
// refused. A mailto address loses its attachment parameters first, which is logged. Every failure
// is logged, none is returned.
void open_external(const framework::AppHandle& app, std::string_view address);

// Before each navigation of the main window: anything outside the app goes to the system and is
// blocked here.
framework::Decision navigation_handler(const framework::AppHandle& app, const config::Flavour& config, const url::Url& url);

// A page of the main window asks for a new window: the address goes to the system, the request is
// always denied.
framework::NewWindowResponse new_window_handler(const framework::AppHandle& app, const url::Url& url,
                                                const framework::WindowFeatures& features);

// A page load of the main window started or finished. A finished one re-applies the zoom and
// republishes the permission and push states; a finished dashboard page marks the page ready and
// runs the waiting bridge script.
void page_load_handler(const framework::AppHandle& app, const framework::Window& window, const url::Url& url,
                       framework::PageLoadEvent event);

}  // namespace quillmore::links

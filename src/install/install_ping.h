#pragma once
// The install report: a production build tells the maker's accounts service once that it has been
// installed.

#include "config/flavour.h"
#include "framework/app.h"

namespace quillmore::install {

// Decides whether this start reports the install and, when it does, starts the report's thread.
void start_install_ping(const framework::AppHandle& app, const config::Flavour& flavour);

}  // namespace quillmore::install

# Build settings. The defaults name hosts under the reserved `example` top-level domain, so that no
# real host is ever contacted by accident; a maker's build sets its own.
set(QUILLMORE_DASHBOARD_HOST "app.quillmore.example" CACHE STRING
  "Host of the dashboard that the main window loads (appUrl)")
set(QUILLMORE_WEB_APP_HOST "web.quillmore.example" CACHE STRING
  "Host of the product's web application (the one extraOrigins entry)")
set(QUILLMORE_DEV_HOST "dev.quillmore.example" CACHE STRING
  "Host of the product's development dashboard, allowed to invoke page commands")
set(QUILLMORE_RELEASE_HOST "releases.quillmore.example" CACHE STRING
  "Host of the release service that serves the update manifest")
set(QUILLMORE_ACCOUNTS_HOST "accounts.quillmore.example" CACHE STRING
  "Host of the accounts service that receives the install report")
set(QUILLMORE_UPDATER_PUBKEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgN0Y4RTdGMkMyQjkxRjk5OQpSV1NaK1pFckxIK09mNktMcEMvcUJOQzZBdnRtVzVGYlpRM3p3UDltRnRKM2Fpdm1UdDYycGxjWgo=" CACHE STRING
  "Updater public key: a minisign public key file, Base64-encoded")
set(QUILLMORE_BUILD_ID "local" CACHE STRING "Build identifier sent with the install report")

# A development build reports itself as such in the start trace record.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(QUILLMORE_DEBUG_BUILD 1)
else()
  set(QUILLMORE_DEBUG_BUILD 0)
endif()

configure_file(${CMAKE_SOURCE_DIR}/src/config/build_settings.h.in
  ${CMAKE_BINARY_DIR}/generated/config/build_settings.h @ONLY)

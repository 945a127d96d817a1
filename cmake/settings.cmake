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
  set(QUILLMORE_DEBUG_BUILD true)
else()
  set(QUILLMORE_DEBUG_BUILD false)
endif()

# quillmore_build_settings(<target> [DASHBOARD_HOST host] [WEB_APP_HOST host] [DEV_HOST host]
#   [RELEASE_HOST host] [ACCOUNTS_HOST host] [UPDATER_PUBKEY key] [FOLDER folder]): an object
# library with everything the build settings decide: their values (build_settings.cpp.in), the
# built-in configuration and the offline page. The shell library leaves these out, so that each
# program links the settings it is built for; the values given replace the cache variables. The
# generated files go to <build>/generated/<folder> (default: generated).
function(quillmore_build_settings target)
  set(settings DASHBOARD_HOST WEB_APP_HOST DEV_HOST RELEASE_HOST ACCOUNTS_HOST UPDATER_PUBKEY)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "${settings};FOLDER" "")
  foreach(name IN LISTS settings)
    if(DEFINED arg_${name})
      set(QUILLMORE_${name} ${arg_${name}})
    endif()
  endforeach()
  set(dir ${CMAKE_BINARY_DIR}/generated)
  if(arg_FOLDER)
    set(dir ${dir}/${arg_FOLDER})
  endif()

  configure_file(${CMAKE_SOURCE_DIR}/src/config/build_settings.cpp.in ${dir}/config/build_settings.cpp @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/config/quillmore.conf.json.in ${dir}/config/quillmore.conf.json @ONLY)

  # The offline page names the default dashboard host in its fallback address; a build with another
  # host serves a copy with that host in its place.
  set(page ${CMAKE_SOURCE_DIR}/offline/index.html)
  if(NOT QUILLMORE_DASHBOARD_HOST STREQUAL "app.quillmore.example")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page})
    file(READ ${page} text)
    string(REPLACE "https://app.quillmore.example" "https://${QUILLMORE_DASHBOARD_HOST}" text "${text}")
    set(page ${dir}/offline/index.html)
    # Written only when it changed, so that a new configure run embeds it again only then.
    file(WRITE ${page}.new "${text}")
    file(COPY_FILE ${page}.new ${page} ONLY_IF_DIFFERENT)
    file(REMOVE ${page}.new)
  endif()

  add_library(${target} OBJECT ${dir}/config/build_settings.cpp)
  target_link_libraries(${target} PRIVATE quillmore_support)
  quillmore_embed(${target} builtin_config_json raw ${dir}/config/quillmore.conf.json)
  quillmore_embed(${target} offline_index_html_br brotli ${page})
endfunction()

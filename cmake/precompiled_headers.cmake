# Precompiled headers. Most of a build's time went into parsing the same library headers (the JSON
# library above all, which the framework's interface types hold by value) again for every source
# file. Each header set is compiled once and reused by every target of its kind: the libraries and
# programs reuse quillmore_support's, the gtk backend has its own with the toolkit's headers, and
# the test programs reuse one with the test framework's headers (tests/CMakeLists.txt).
#
# GCC takes a precompiled header only where the macros defined while it was built are defined
# alike: every target that uses one is compiled with -pthread (as the toolkit's own flags have it,
# and without effect on the code since the C library holds the threads), and the host of a shared
# header set defines no more than the targets that reuse it. CMake adds -Winvalid-pch, which says
# when a header set is skipped, so that a new flag cannot quietly make the build slow again.

set(QUILLMORE_PCH_LIBRARY_HEADERS
  <algorithm> <atomic> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex>
  <optional> <string> <string_view> <thread> <utility> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)

# quillmore_use_pch(<host> <target>...): the targets use the header set of <host> (which may be one
# of them).
function(quillmore_use_pch host)
  foreach(target IN LISTS ARGN)
    if(NOT target STREQUAL host)
      target_precompile_headers(${target} REUSE_FROM ${host})
    endif()
    target_compile_options(${target} PRIVATE -pthread)
    # ccache caches a compilation that uses a precompiled header only when told to ignore the
    # macros and time stamps that the header hides from it.
    get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
    if(launcher MATCHES "ccache" AND NOT launcher MATCHES "CCACHE_SLOPPINESS")
      set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
        "env;CCACHE_SLOPPINESS=pch_defines,time_macros;${launcher}")
    endif()
  endforeach()
endfunction()

target_precompile_headers(quillmore_support PRIVATE ${QUILLMORE_PCH_LIBRARY_HEADERS})
quillmore_use_pch(quillmore_support quillmore_support quillmore_desktop_notify quillmore_framework
  quillmore_framework_headless quillmore_platform_macos quillmore_desktop_lib quillmore url-tool)

target_precompile_headers(quillmore_framework_gtk PRIVATE ${QUILLMORE_PCH_LIBRARY_HEADERS}
  <gtk/gtk.h> <webkit2/webkit2.h>)
quillmore_use_pch(quillmore_framework_gtk quillmore_framework_gtk)

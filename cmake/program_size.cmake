# The program ships small: optimised for size, without an export table, and without the functions
# and data it never reaches.
#
# Optimising for size is what takes most off the program: its own code is glue between the web
# view and the desktop, and the time it runs is spent in WebKit and the system's libraries. It is
# set for the whole build, since the libraries' precompiled headers are shared only between
# targets compiled alike (cmake/precompiled_headers.cmake); flags given for a target (the test
# programs' -Og, the sanitizer build's) still win.
foreach(config RELWITHDEBINFO RELEASE)
  foreach(lang C CXX)
    string(REGEX REPLACE "-O[23]" "-Os" CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
  endforeach()
endforeach()

# The exception: every page command has its frame's address parsed and its arguments read, and
# the URL parser and the JSON reader spend most of a command's time in the shell when optimised
# for size (short string functions not inlined, literal lengths counted at run time). They are
# optimised for speed, without the shared precompiled headers, which were made for -Os.
file(GLOB QUILLMORE_HOT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/url/*.cpp ${CMAKE_SOURCE_DIR}/src/json/*.cpp)
set_source_files_properties(${QUILLMORE_HOT_SOURCES} PROPERTIES COMPILE_OPTIONS -O2 SKIP_PRECOMPILE_HEADERS ON)

# quillmore_small_program(<target> <library>...): the program and the libraries given are compiled
# with a section per function and per datum, so that the linker can drop what nothing references.
#
# GTK's pkg-config flags carry --export-dynamic (for GtkBuilder's signal lookup by name), which puts
# every symbol of the program, the whole shell included, into its dynamic table and keeps all of it
# from being dropped. The program looks nothing up by name and the web-process extension lives in
# another process, so it exports nothing.
function(quillmore_small_program target)
  foreach(part IN LISTS ARGN ITEMS ${target})
    target_compile_options(${part} PRIVATE -ffunction-sections -fdata-sections)
  endforeach()
  # GTK's --export-dynamic comes after a target's own link options, so it cannot be switched off
  # again; a version script that makes every symbol local wins over it.
  set(script ${CMAKE_BINARY_DIR}/exports-none.map)
  file(CONFIGURE OUTPUT ${script} CONTENT "{ local: *; };\n")
  target_link_options(${target} PRIVATE LINKER:--version-script=${script} LINKER:--gc-sections LINKER:--as-needed)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

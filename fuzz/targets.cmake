# One libFuzzer program per fuzz/<name>_fuzz.cpp, named fuzz_<name>; seeds in fuzz/corpus/<name>/.
# Read at the end of the top-level file, only with QUILLMORE_FUZZ (cmake/fuzz.cmake).
set(instrument -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer)
# Everything the targets reach.
foreach(lib quillmore_support quillmore_framework quillmore_framework_headless quillmore_platform_macos
    quillmore_desktop_lib)
  target_compile_options(${lib} PRIVATE ${instrument})
endforeach()

file(GLOB targets CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_fuzz.cpp)
foreach(source IN LISTS targets)
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${name})
  add_executable(fuzz_${name} ${source})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_${name} PRIVATE quillmore_desktop_lib quillmore_settings
    quillmore_framework_headless)
  list(APPEND names ${name})
endforeach()
list(TRANSFORM names PREPEND fuzz_)
add_custom_target(fuzz_all DEPENDS ${names})

# Fuzz targets (fuzz/) with clang's libFuzzer.
#
# QUILLMORE_FUZZ builds the support, framework (headless backend) and shell libraries instrumented
# for coverage-guided fuzzing, with AddressSanitizer and UndefinedBehaviorSanitizer, and one program
# per target linked with libFuzzer's driver. The build tools (the embedding tool runs during the
# build) and the gtk backend stay uninstrumented; off, the build is unchanged. scripts/fuzz builds
# and runs them.
option(QUILLMORE_FUZZ "Build the libFuzzer targets of fuzz/ (needs clang)" OFF)

if(QUILLMORE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUILLMORE_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  # Clang refuses a precompiled header made with other flags than the file that uses it, and the
  # libraries' header sets are shared between targets built with different flags.
  set(CMAKE_DISABLE_PRECOMPILE_HEADERS ON)
  # The targets need the libraries, which are defined further down: they are added once the whole
  # top-level file has been read.
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include ${CMAKE_SOURCE_DIR}/fuzz/targets.cmake)
endif()

# Stricter builds for test runs (scripts/test): warnings as errors, and the sanitizers.
#
# QUILLMORE_SANITIZE builds everything with AddressSanitizer (leak checking included) and
# UndefinedBehaviorSanitizer. Undefined behaviour stops the program instead of being reported and
# skipped, so that a test cannot pass over it. The web-process extension is built the same way but
# cannot run instrumented: WebKit's web processes are not, so the tests on the real desktop stay out
# of a sanitized run.
option(QUILLMORE_WERROR "Treat compiler warnings as errors" OFF)
option(QUILLMORE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(QUILLMORE_WERROR)
  add_compile_options(-Werror)
endif()

if(QUILLMORE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The instrumentation misleads GCC's flow-based checks into reports on correct standard-library
  # code (string copies said to overlap or overrun); the normal build keeps them as errors, and here
  # the sanitizers check the same accesses at run time.
  add_compile_options(-Wno-error=restrict -Wno-error=array-bounds -Wno-error=stringop-overflow
    -Wno-error=stringop-overread -Wno-error=maybe-uninitialized)
endif()

# Stricter builds: warnings as errors (what scripts/build, scripts/fuzz and the sanitizer builds of
# scripts/test ask for), and the sanitizers.
#
# QUILLMORE_SANITIZE builds everything with AddressSanitizer (leak checking included) and
# UndefinedBehaviorSanitizer. Undefined behaviour stops the program instead of being reported and
# skipped, so that a test cannot pass over it. The web-process extension is built the same way but
# cannot run instrumented: WebKit's web processes are not, so the tests on the real desktop stay out
# of a sanitized run.
#
# QUILLMORE_SANITIZE=thread builds with ThreadSanitizer instead (it cannot be combined with
# AddressSanitizer). The system libraries are not instrumented, so synchronisation that happens only
# inside them is invisible; tests/tsan.supp names those places.
option(QUILLMORE_WERROR "Treat compiler warnings as errors" OFF)
set(QUILLMORE_SANITIZE OFF CACHE STRING
  "Sanitizers: ON (AddressSanitizer, leaks and UndefinedBehaviorSanitizer), thread (ThreadSanitizer) or OFF")
set_property(CACHE QUILLMORE_SANITIZE PROPERTY STRINGS OFF ON thread)

if(QUILLMORE_WERROR)
  add_compile_options(-Werror)
endif()

if(QUILLMORE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # GCC warns that ThreadSanitizer does not understand std::atomic_thread_fence; we use none, but
  # the standard library's headers do.
  add_compile_options(-Wno-error=tsan)
elseif(QUILLMORE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(QUILLMORE_SANITIZE)
  # The instrumentation misleads GCC's flow-based checks into reports on correct standard-library
  # code (string copies said to overlap or overrun); the normal build keeps them as errors, and here
  # the sanitizers check the same accesses at run time.
  add_compile_options(-Wno-error=restrict -Wno-error=array-bounds -Wno-error=stringop-overflow
    -Wno-error=stringop-overread -Wno-error=maybe-uninitialized)
endif()

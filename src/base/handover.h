#pragma once
// Data handed to another thread through a queue that ThreadSanitizer cannot see into.
//
// GLib's main contexts order what is queued on them with futexes and atomic instructions of an
// uninstrumented library, so ThreadSanitizer would take every object passed through a GSource for
// one shared without a lock. The sender calls hand_over before queueing the object and the
// receiver take_over before touching it; that states the order the queue really gives. Outside a
// ThreadSanitizer build both do nothing.

#if defined(__SANITIZE_THREAD__)
#define QUILLMORE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILLMORE_THREAD_SANITIZER 1
#endif
#endif

#ifdef QUILLMORE_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace quillmore::base {

inline void hand_over([[maybe_unused]] const void* data) {
#ifdef QUILLMORE_THREAD_SANITIZER
  __tsan_release(const_cast<void*>(data));
#endif
}

inline void take_over([[maybe_unused]] const void* data) {
#ifdef QUILLMORE_THREAD_SANITIZER
  __tsan_acquire(const_cast<void*>(data));
#endif
}

}  // namespace quillmore::base

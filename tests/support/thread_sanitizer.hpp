#pragma once

// Whether this test program is built with ThreadSanitizer, which ends a forked child of a process
// with threads once the child starts one of its own, and whose shadow memory makes large tests
// larger than a test may be.
constexpr bool underThreadSanitizer() {
#if defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// Whether the build runs under AddressSanitizer or ThreadSanitizer, whose runtime replaces
// the C library's allocator and stands in front of its calls: tests about malloc's own
// behaviour, or about where a call's original lives, allow for it.
#pragma once

// GCC names a sanitizer build by macro, clang 14 only through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QVMO_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QVMO_SANITIZED_ALLOCATOR 1
#endif
#endif
#ifndef QVMO_SANITIZED_ALLOCATOR
#define QVMO_SANITIZED_ALLOCATOR 0
#endif

// ThreadSanitizer alone: a forked child that starts threads while its parent ran some may take
// a stack the parent's thread left, which it reports as a thread started twice.
#if defined(__SANITIZE_THREAD__)
#define QVMO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QVMO_THREAD_SANITIZER 1
#endif
#endif
#ifndef QVMO_THREAD_SANITIZER
#define QVMO_THREAD_SANITIZER 0
#endif

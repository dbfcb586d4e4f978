#pragma once
// Built with AddressSanitizer (GCC says so one way, clang another): its
// frames and its shadow memory are larger than the program's own.
#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED 1
#endif
#endif

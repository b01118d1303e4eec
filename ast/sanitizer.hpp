#pragma once

// QUILLERY_SANITIZED is 1 when AddressSanitizer (or MemorySanitizer)
// instruments this build. gcc says so with __SANITIZE_ADDRESS__; clang only
// answers __has_feature, so both are asked, in one place.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLERY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define QUILLERY_SANITIZED 1
#endif
#endif
#ifndef QUILLERY_SANITIZED
#define QUILLERY_SANITIZED 0
#endif

#pragma once

// Whether this test program runs under the address sanitizer, whose allocator aborts instead of
// failing an allocation: the tests that limit memory skip themselves there.
#if defined(__SANITIZE_ADDRESS__)
#define CORVALEN_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVALEN_TEST_SANITIZED 1
#endif
#endif
#ifndef CORVALEN_TEST_SANITIZED
#define CORVALEN_TEST_SANITIZED 0
#endif

inline constexpr bool sanitized = CORVALEN_TEST_SANITIZED;

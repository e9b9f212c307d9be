#pragma once

#include <gtest/gtest.h>

// AddressSanitizer reserves terabytes of address space for its shadow memory,
// so a test that runs code under an address-space limit cannot run under it.
#if defined(__SANITIZE_ADDRESS__)
#define LUMARSEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMARSEL_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef LUMARSEL_ADDRESS_SANITIZER
#define SKIP_UNDER_ADDRESS_SANITIZER()                                                             \
    GTEST_SKIP() << "an address-space limit cannot hold under AddressSanitizer"
#else
#define SKIP_UNDER_ADDRESS_SANITIZER() static_cast<void>(0)
#endif

// Whether the program runs under the address sanitizer (the clang tree also
// runs UndefinedBehaviorSanitizer with it): a sweep of seeds may run fewer
// there, where one covers the paths for memory and undefined behaviour, and
// all of them in the Release tree.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define DUZ_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DUZ_TEST_UNDER_ASAN 1
#endif
#endif

namespace duztest {

constexpr bool UnderAddressSanitizer() {
#ifdef DUZ_TEST_UNDER_ASAN
    return true;
#else
    return false;
#endif
}

}  // namespace duztest

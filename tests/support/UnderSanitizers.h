// Whether the program runs under the address sanitizer (the clang tree also
// runs UndefinedBehaviorSanitizer with it): a sweep of seeds may run fewer
// there, where one covers the paths for memory and undefined behaviour, and
// all of them in the Release tree.
#pragma once

namespace duztest {

constexpr bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

}  // namespace duztest

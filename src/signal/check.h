#pragma once

// Preconditions of the hot loops, whose breach would be undefined behaviour
// (a bit scan of zero, a shift by 64 or more) rather than a wrong answer
// that a test could see. Checked where the build asks for it (CASSDEC_CHECKS,
// as the development builds do) or keeps assert on (a debug build, such as
// the sanitizers'); elsewhere a check compiles to nothing, its condition
// unevaluated, so that a release build's code is what it is without them.
// A failed check is a fault of the program: it ends the process at once,
// as a failed assert does.

#if defined(CASSDEC_CHECKS) || !defined(NDEBUG)

#include <cstdio>
#include <cstdlib>

#define CASSDEC_CHECKED 1
#define CASSDEC_EXPECT(condition)                      \
  (static_cast<bool>(condition) ? static_cast<void>(0) \
                                : ::cassdec::FailedCheck(#condition, __FILE__, __LINE__))

namespace cassdec {

[[noreturn]] inline void FailedCheck(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace cassdec

#else

#define CASSDEC_CHECKED 0
#define CASSDEC_EXPECT(condition) static_cast<void>(0)

#endif

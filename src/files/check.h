// KIZ_CHECK(condition): an invariant the code around it holds, stated where
// it must hold. On in every build but Release (CMake defines KIZ_CHECKS
// there): a broken one stops the program where it broke, its file, line and
// condition on the standard error, rather than leave a shared file wrong
// for the next candidate to find. In Release the condition is not even
// evaluated.
#pragma once

namespace kiz {

[[noreturn]] void check_failed(const char* condition, const char* file, int line);

}  // namespace kiz

#if defined(KIZ_CHECKS) && KIZ_CHECKS
#define KIZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::kiz::check_failed(#condition, __FILE__, __LINE__))
#else
#define KIZ_CHECK(condition) static_cast<void>(sizeof(condition))
#endif

#pragma once
// Invariants that cannot fail on valid data. A broken one prints the fact it expected and
// aborts: continuing would corrupt results silently.

namespace kelm::util {
[[noreturn]] void assertion_failed(const char* fact, const char* condition, const char* file, int line);
}  // namespace kelm::util

#define KELM_ASSERT(cond, fact)                                          \
  do {                                                                   \
    if (!(cond)) ::kelm::util::assertion_failed((fact), #cond, __FILE__, __LINE__); \
  } while (false)

/*
 * Prints a broken invariant to stderr, flushed because abort need not flush streams, then ends the
 * process.
 */
#include "kelm/util/assert.h"

#include <cstdio>
#include <cstdlib>

namespace kelm::util {

void assertion_failed(const char* fact, const char* condition, const char* file, int line) {
  std::fprintf(stderr, "internal error: %s (%s failed at %s:%d)\n", fact, condition, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace kelm::util

#pragma once
// A property a fuzz target asserts about the reader's result. A failure aborts, which both
// drivers record as a crash with the input that caused it.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kelm::fuzz {

inline void check(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz property failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace kelm::fuzz

/*
 * Turns directory macros into paths; they are fixed at compile time, so moved folders need a
 * rebuild.
 */
#include "testing/build_paths.h"

namespace kelm::testing {

std::filesystem::path source_dir() { return KELM_SOURCE_DIR; }
std::filesystem::path fixtures_dir() { return KELM_TEST_FIXTURES; }
std::filesystem::path binary_dir() { return KELM_BINARY_DIR; }
std::filesystem::path rules_dir() { return KELM_TEST_RULES_DIR; }

}  // namespace kelm::testing

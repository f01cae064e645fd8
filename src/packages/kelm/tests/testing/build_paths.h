#pragma once
// Where the checkout, the test binary's fixtures, the build tree and the CWT rule set are. The
// paths are compiled into build_paths.cpp alone, so that no other test object carries a path of
// the checkout and a build of the same commit in another folder reuses every other cached object.

#include <filesystem>

namespace kelm::testing {

std::filesystem::path source_dir();
std::filesystem::path fixtures_dir();  // the tests/fixtures directory of the running test binary
std::filesystem::path binary_dir();
std::filesystem::path rules_dir();

}  // namespace kelm::testing

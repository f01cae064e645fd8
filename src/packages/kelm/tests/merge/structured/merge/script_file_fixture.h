#pragma once
// Script files of the structured merge tests, written as text under a path that picks the
// family's policy: a plain definition file, or an event file.

#include <string>
#include <string_view>

#include "merge/address_patch/script_fixture.h"
#include "kelm/merge/structured/merge/merge_file_partition.h"

namespace kelm::merge::structured::merge::testing {

inline constexpr std::string_view kPlainPath = "common/kelm_test/things.txt";
inline constexpr std::string_view kEventPath = "events/kelm_test.txt";

inline ScriptFileInput file(std::string_view text, std::string_view path) {
  return ScriptFileInput{std::string(path), address_patch::testing::parse_statements(text)};
}

}  // namespace kelm::merge::structured::merge::testing

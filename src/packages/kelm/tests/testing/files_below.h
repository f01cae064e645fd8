#pragma once
// Test helper: the regular files below a root with one of the given extensions (compared in
// ASCII lower case), as sorted root-relative paths with forward slashes.

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/util/ascii.h"

namespace kelm::testing {

inline std::vector<std::string> files_below(const std::filesystem::path& root,
                                            std::initializer_list<std::string_view> extensions) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = util::ascii_lowercase(entry.path().extension().string());
    if (std::ranges::find(extensions, std::string_view(ext)) != extensions.end())
      out.push_back(std::filesystem::relative(entry.path(), root).generic_string());
  }
  std::ranges::sort(out);
  return out;
}

}  // namespace kelm::testing

#pragma once
// The content filter of an input: the game's rule for loadable content plus the user's
// `extra_ignore_patterns`. Immutable once built; share it by reference across threads.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "kelm/platform/glob/glob.h"

namespace kelm::input::file_filter {

class FileFilter {
 public:
  // The filter without extra ignore patterns.
  FileFilter() = default;

  // Patterns match whole game paths, ignoring case; `*` and `?` also match '/'.
  static std::expected<FileFilter, std::string> create(std::span<const std::string> extra_ignore_patterns);

  // True when the game loads `path` and no extra pattern matches it.
  bool accepts(std::string_view path) const;

  std::uint64_t pattern_count() const { return pattern_count_; }

 private:
  platform::glob::GlobSet globs_;
  std::uint64_t pattern_count_ = 0;
};

}  // namespace kelm::input::file_filter

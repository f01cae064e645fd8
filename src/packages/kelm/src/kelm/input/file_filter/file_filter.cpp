/*
 * Builds and applies the content filter. `create` compiles the user's patterns into one set, and
 * `accepts` asks the game's own rule first, so a pattern can only remove paths, not add any.
 */
#include "kelm/input/file_filter/file_filter.h"

#include "kelm/game/eu4/profile/eu4.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::input::file_filter {

namespace {

const platform::glob::GlobOptions kIgnorePatternOptions{
    .literal_separator = false,
    .case_insensitive = true,
    .empty_alternates = false,
    .backslash_escape = true,
};

}  // namespace

std::expected<FileFilter, std::string> FileFilter::create(std::span<const std::string> extra_ignore_patterns) {
  platform::glob::GlobSet::Builder builder;
  for (const std::string& pattern : extra_ignore_patterns) {
    // The first pattern that fails to parse rejects the whole list, and the message quotes it so
    // the user can find it.
    if (auto added = builder.add(pattern, kIgnorePatternOptions); !added) {
      return std::unexpected("failed to parse extra_ignore_patterns pattern \"" + pattern + "\": " + added.error().display());
    }
  }
  auto built = builder.build();
  if (!built) return std::unexpected("failed to build extra_ignore_patterns GlobSet: " + built.error().display());
  FileFilter filter;
  filter.globs_ = std::move(*built);
  filter.pattern_count_ = extra_ignore_patterns.size();
  return filter;
}

bool FileFilter::accepts(std::string_view path) const {
  auto game_path = model::game_path::GamePath::parse(path);
  if (!game_path || !game::eu4::profile::Eu4::is_loadable_content_path(*game_path)) return false;
  // Without patterns the set is not consulted; a default-constructed filter has never built one.
  if (pattern_count_ == 0) return true;
  return !globs_.is_match(path);
}

}  // namespace kelm::input::file_filter

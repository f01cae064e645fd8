/*
 * Judges a path by its extension alone, never by the file's content; a path without an extension
 * does not count as text.
 */
#include "kelm/merge/output/text_extension.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "kelm/util/ascii.h"

namespace kelm::merge::output {

bool has_text_extension(model::game_path::GamePath path) {
  static constexpr std::array<std::string_view, 10> kText{"txt", "lua", "yml",  "csv",  "gui",
                                                          "gfx", "mod", "yaml", "json", "asset"};
  const auto extension = path.extension();
  if (!extension) return false;
  // The list holds lower-case names, so "TXT" matches only after lowering.
  const std::string lower = util::ascii_lowercase(*extension);
  return std::ranges::find(kText, lower) != kText.end();
}

}  // namespace kelm::merge::output

/*
 * Accepts or refuses a text as a single directory name, handing back the caller's own view without
 * copying.
 */
#include "kelm/playset/plain_path_component.h"

namespace kelm::playset {

std::optional<std::string_view> plain_path_component(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return std::nullopt;
  // The explicit length 4 keeps the NUL in the set; a view made from the bare literal would stop
  // before it.
  if (text.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) return std::nullopt;
  return text;
}

}  // namespace kelm::playset

#pragma once
// A descriptor's replace_path value as a game directory. Values are written by hand on
// Windows as often as not, so "\" separates components as well as "/", and Windows drive,
// UNC and device prefixes are recognised (and refused) as text.

#include <expected>
#include <string>
#include <string_view>

#include "kelm/model/game_path/game_path.h"

namespace kelm::playset::descriptor {

struct ReplacePathError {
  enum class Kind : std::uint8_t { Prefix, ParentComponent, Empty, InvalidComponent };
  Kind kind = Kind::Empty;
  model::game_path::GamePathError invalid;  // InvalidComponent only

  // The reason as a sentence; InvalidComponent shows the game path rule it breaks.
  std::string display() const;
};

// common/ideas, /common/ideas/ and common\ideas all give common/ideas.
std::expected<model::game_path::GamePathBuf, ReplacePathError> parse_replace_path(std::string_view text);

}  // namespace kelm::playset::descriptor

#pragma once
// The texts of a localisation file, for code that derives new texts from existing ones.

#include <string>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::script::localisation {

struct LocalisationEntry {
  std::string language;  // the language of the header above the entry
  std::string key;
  std::string value;     // the text between the quotes, escapes left as written

  bool operator==(const LocalisationEntry&) const = default;
};

// Every entry under a header, in line order, repeated keys included. Broken UTF-16 gives an
// empty list; nothing is reported.
[[nodiscard]] std::vector<LocalisationEntry> parse_localisation_entries(std::string_view bytes);

}  // namespace kelm::game::eu4::script::localisation

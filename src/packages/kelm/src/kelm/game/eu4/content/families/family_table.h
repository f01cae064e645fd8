#pragma once
// The table of the game's 142 content families, in the order that decides which family a
// file belongs to (the first whose matcher accepts its path).

#include <vector>

#include "kelm/game/eu4/content/content_family_descriptor.h"

namespace kelm::game::eu4::content::families {

inline constexpr std::size_t kEu4FamilyCount = 142;

// Builds the table; the base scopes must be initialised. Called once, by the registry.
std::vector<ContentFamilyDescriptor> build_eu4_table();

// The GUI element types keyed inside the GUI containers, spellings differing in case included.
std::span<const std::string_view> gui_element_types();

}  // namespace kelm::game::eu4::content::families

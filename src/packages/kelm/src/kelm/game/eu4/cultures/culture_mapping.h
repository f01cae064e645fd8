#pragma once
// Reviewed culture mappings as plain identity renames: literal culture names at both ends, no
// fusion, no chain, no rename onto a name that already meant something.

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/cultures/culture_finding.h"
#include "kelm/game/eu4/cultures/culture_hierarchy.h"

namespace kelm::game::eu4::cultures {

using CultureTable = std::map<std::string, CultureDefinition>;
using CultureMapping = std::map<std::string, std::string>;

// A copy of the mapping, or one "invalid_culture_mapping" finding per failing entry in source
// order (located at the source's ancestor definition when there is one).
std::expected<CultureMapping, std::vector<CultureFinding>> validate_culture_mapping(const CultureTable& ancestor,
                                                                                   const CultureTable& resulting,
                                                                                   const CultureMapping& mapping);

// Letters, digits and underscores with at least one letter, readable as nothing but a culture:
// no scope or tag value, not yes, no or noculture in any case.
bool is_literal_culture_identifier(std::string_view text);

// A country tag, a positive 32-bit number, an event target or a chain of scope keywords and
// scope links of the process-wide rule pack.
bool is_scope_or_tag_value(std::string_view text);

}  // namespace kelm::game::eu4::cultures

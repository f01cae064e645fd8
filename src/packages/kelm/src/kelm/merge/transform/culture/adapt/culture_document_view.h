#pragma once
// One contributor's culture module document read as a culture catalogue.

#include <expected>
#include <string>

#include "kelm/game/eu4/cultures/culture_hierarchy.h"
#include "kelm/game/eu4/script/parsed_script_file.h"

namespace kelm::merge::transform::culture::adapt {

// The catalogue of the document alone, or "invalid culture parent view: {}" with the findings.
std::expected<game::eu4::cultures::CultureCatalog, std::string> culture_document_view(
    const game::eu4::script::ParsedScriptFile& document);

}  // namespace kelm::merge::transform::culture::adapt

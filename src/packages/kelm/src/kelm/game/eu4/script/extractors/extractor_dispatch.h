#pragma once
// The resource extractor of each content family, chosen by the family's id.

#include <span>
#include <string_view>

#include "kelm/game/eu4/content/content_family_descriptor.h"
#include "kelm/game/eu4/script/extractors/resource_extractor.h"

namespace kelm::game::eu4::script::extractors {

// The extractor of the family, or null when the family has none. Extractors live for the whole
// process.
[[nodiscard]] const ResourceExtractor* resource_extractor_for_family(const content::ContentFamilyDescriptor& family);

// The same look-up by family id, compared byte for byte.
[[nodiscard]] const ResourceExtractor* resource_extractor_for_family_id(std::string_view id);

// Every family id the dispatch table serves, in table order.
[[nodiscard]] std::span<const std::string_view> dispatched_family_ids();

}  // namespace kelm::game::eu4::script::extractors

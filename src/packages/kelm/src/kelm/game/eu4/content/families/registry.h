#pragma once
// The process-wide entry point to the content families: the table in order, the family of a
// game path and the family with a given id. The table is built once, on first use, after the
// base scopes have been initialised from the built-in catalogue.

#include <span>
#include <string_view>

#include "kelm/game/eu4/content/content_family_descriptor.h"

namespace kelm::game::eu4::content::families {

class ContentFamilyRegistry {
 public:
  // The whole table, in table order (142 descriptors), valid for the rest of the process.
  std::span<const ContentFamilyDescriptor> descriptors() const;

  // The first family whose matcher accepts `path`; null when none does. Allocates nothing.
  const ContentFamilyDescriptor* family_for_path(model::game_path::GamePath path) const;
};

// Makes sure the base scopes are initialised and returns the registry (the table is built by
// the first request that needs it).
const ContentFamilyRegistry& eu4();

// The first family whose id equals `id` byte for byte; null when none does.
const ContentFamilyDescriptor* eu4_content_family_for_root_family(std::string_view id);

}  // namespace kelm::game::eu4::content::families

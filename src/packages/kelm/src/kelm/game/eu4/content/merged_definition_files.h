#pragma once
// The derivation of definition-module families: a keyed family below a folder of "common"
// (with a few exceptions) merges all its files, from the base game and every mod, by
// definition into one output file "zzz_kelm_{folder}.txt" inside that folder.

#include <span>

#include "kelm/game/eu4/content/content_family_descriptor.h"

namespace kelm::game::eu4::content {

// Rewrites, in place, the load policy of every qualifying descriptor to a definition module.
void merged_definition_file_names(std::span<ContentFamilyDescriptor> descriptors);

}  // namespace kelm::game::eu4::content

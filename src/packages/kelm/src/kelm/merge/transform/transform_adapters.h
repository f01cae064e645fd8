#pragma once
// Which content families take part in a merge through an adapter: the families below
// "interface" (the GUI adapter) and below "common/cultures" (the culture adapter), in the
// order of the family table.

#include <memory>
#include <span>
#include <vector>

#include "kelm/game/eu4/content/content_family_descriptor.h"
#include "kelm/merge/transform/transform_adapter.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::transform {

struct FamilyAdapter {
  const game::eu4::content::ContentFamilyDescriptor* family = nullptr;
  std::shared_ptr<const TransformAdapter> adapter;
};

// Families matched by a prefix only; the prefix compares by exact bytes.
std::vector<FamilyAdapter> transform_adapters(std::span<const game::eu4::content::ContentFamilyDescriptor> families);

// Those of the EU4 family table, built once.
std::span<const FamilyAdapter> eu4_transform_adapters();

// The adapter of the family of `path`, or none.
const TransformAdapter* transform_adapter_for_path(model::game_path::GamePath path);

}  // namespace kelm::merge::transform

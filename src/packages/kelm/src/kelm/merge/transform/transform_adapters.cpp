/*
 * Pairs content families with the adapters that merge them, and finds a path's adapter by looking
 * up its family first. Each pair holds a raw pointer into the descriptor span, so the descriptors
 * must outlive the list. The lookup compares descriptors by address, so the list and the family
 * lookup must draw on the same table.
 */
#include "kelm/merge/transform/transform_adapters.h"

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/merge/transform/culture/culture_adapter.h"
#include "kelm/merge/transform/culture/culture_repair_validator.h"
#include "kelm/merge/transform/gui/adapt/gui_adapter.h"

namespace kelm::merge::transform {

using game::eu4::content::ContentFamilyDescriptor;
using game::eu4::content::ContentFamilyMatcher;

std::vector<FamilyAdapter> transform_adapters(std::span<const ContentFamilyDescriptor> families) {
  // The adapters hold no state: one of each serves every family that takes it.
  const auto gui = std::make_shared<const gui::adapt::GuiAdapter>();
  const auto cultures = std::make_shared<const culture::CultureAdapter>(culture::validate_culture_repair);
  std::vector<FamilyAdapter> out;
  for (const auto& family : families) {
    // Checked before the path, so a family matched in another way gets no adapter even when its
    // path is "interface".
    if (family.matcher.kind != ContentFamilyMatcher::Kind::Prefix) continue;
    const std::string_view root = family.matcher.path.as_str();
    if (root == "interface") out.push_back({&family, gui});
    else if (root == "common/cultures") out.push_back({&family, cultures});
  }
  return out;
}

std::span<const FamilyAdapter> eu4_transform_adapters() {
  // Built on the first call, and kept in a static because the returned span only views it.
  static const std::vector<FamilyAdapter> adapters = transform_adapters(game::eu4::content::families::eu4().descriptors());
  return adapters;
}

const TransformAdapter* transform_adapter_for_path(model::game_path::GamePath path) {
  const auto* family = game::eu4::content::families::eu4().family_for_path(path);
  if (family == nullptr) return nullptr;
  for (const auto& entry : eu4_transform_adapters())
    if (entry.family == family) return entry.adapter.get();
  return nullptr;
}

}  // namespace kelm::merge::transform

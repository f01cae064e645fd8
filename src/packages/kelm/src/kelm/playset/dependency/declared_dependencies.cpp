/*
 * Turns the dependency texts of enabled mods into pairs of pointers into the caller's span, so the
 * pairs hold only while those mods stay in place. Texts that match no mod are passed over
 * silently, and a dependency declared twice gives two pairs.
 */
#include "kelm/playset/dependency/declared_dependencies.h"

#include "kelm/playset/dependency/mod_identity_index.h"

namespace kelm::playset::dependency {

std::vector<DeclaredDependency> declared_dependencies(std::span<const input::resolve::ResolvedMod> mods) {
  // Disabled mods are indexed too, which keeps each position usable directly on mods; a text that
  // resolves to a disabled mod is dropped by the check below.
  const auto identities = ModIdentityIndex::from_mods(mods);
  std::vector<DeclaredDependency> declared;
  for (const auto& mod : mods) {
    if (!mod.entry.enabled || !mod.descriptor) continue;
    for (const auto& dependency : mod.descriptor->dependencies) {
      const auto position = identities.lookup(dependency);
      if (!position) continue;
      const auto& target = mods[*position];
      if (!target.entry.enabled || target.steam_id_text == mod.steam_id_text) continue;
      declared.emplace_back(&mod, &target);
    }
  }
  return declared;
}

}  // namespace kelm::playset::dependency

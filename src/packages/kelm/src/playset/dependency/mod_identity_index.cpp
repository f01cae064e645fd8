/*
 * Maps descriptor names and Steam ids to positions in the span of mods, then answers lookups from
 * those two maps. The positions stay meaningful only while the caller keeps the same mods in the
 * same order.
 */
#include "playset/dependency/mod_identity_index.h"

#include "util/white_space.h"

namespace kelm::playset::dependency {

ModIdentityIndex ModIdentityIndex::from_mods(std::span<const input::resolve::ResolvedMod> mods) {
  ModIdentityIndex index;
  for (std::size_t i = 0; i < mods.size(); ++i) {
    const auto& mod = mods[i];
    if (mod.descriptor && !mod.descriptor->name.empty()) index.by_descriptor_name_.insert_or_assign(mod.descriptor->name, i);
    if (mod.entry.steam_id) {
      const auto steam_id = util::trim_unicode_white_space(*mod.entry.steam_id);
      if (!steam_id.empty()) index.by_steam_id_.insert_or_assign(std::string(steam_id), i);
    }
    // A mod can be reachable by two ids, both leading to the same position.
    if (!mod.steam_id_text.empty()) index.by_steam_id_.insert_or_assign(mod.steam_id_text, i);
  }
  return index;
}

std::optional<std::size_t> ModIdentityIndex::lookup(std::string_view text) const {
  const std::string key(util::trim_unicode_white_space(text));
  if (key.empty()) return std::nullopt;
  // Names come first: a mod named `123` is found before one whose Steam id is 123.
  if (const auto it = by_descriptor_name_.find(key); it != by_descriptor_name_.end()) return it->second;
  if (const auto it = by_steam_id_.find(key); it != by_steam_id_.end()) return it->second;
  return std::nullopt;
}

}  // namespace kelm::playset::dependency

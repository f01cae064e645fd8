/*
 * Maps names and ids to positions in the span given to from_mods, so a result has meaning only for
 * that same span in the same order. One mod can be found under its descriptor name, its trimmed
 * steam_id and its steam_id_text.
 */
#include "kelm/playset/dependency/mod_identity_index.h"

#include "kelm/util/white_space.h"

namespace kelm::playset::dependency {

ModIdentityIndex ModIdentityIndex::from_mods(std::span<const input::resolve::ResolvedMod> mods) {
  ModIdentityIndex index;
  for (std::size_t position = 0; position < mods.size(); ++position) {
    const auto& mod = mods[position];
    if (mod.descriptor && !mod.descriptor->name.empty()) index.by_descriptor_name[mod.descriptor->name] = position;
    if (mod.entry.steam_id) {
      auto trimmed = util::trim_unicode_white_space(*mod.entry.steam_id);
      if (!trimmed.empty()) index.by_steam_id[std::string(trimmed)] = position;
    }
    if (!mod.steam_id_text.empty()) index.by_steam_id[mod.steam_id_text] = position;
  }
  return index;
}

// Names win over ids: if one mod is named "123" and another has the id 123, the text "123" finds
// the first. A blank text matches nothing.
std::optional<std::size_t> ModIdentityIndex::lookup(std::string_view dependency) const {
  auto key = std::string(util::trim_unicode_white_space(dependency));
  if (key.empty()) return std::nullopt;
  if (auto it = by_descriptor_name.find(key); it != by_descriptor_name.end()) return it->second;
  if (auto it = by_steam_id.find(key); it != by_steam_id.end()) return it->second;
  return std::nullopt;
}

}  // namespace kelm::playset::dependency

/*
 * Builds three reduced results from an input request, each starting from load_input_source. The
 * summary resolves the enabled mods and their descriptors, and the target list filters that
 * summary down to directories that exist. The product manifest takes its own path over the playset
 * entries, because it needs each entry's Workshop identity and checks it against the located
 * directory.
 */
#include "kelm/input/resolve/input_views.h"

#include <fmt/format.h>

#include <algorithm>

#include "kelm/input/resolve/load_input_source.h"
#include "kelm/input/resolve/mod_descriptor_loading.h"
#include "kelm/input/resolve/resolve_mods.h"
#include "kelm/input/resolve/workshop_check.h"

namespace kelm::input::resolve {
std::expected<InputSummary, InputResolveError> resolve_input_summary(const request::InputRequest& request,
                                                                     const BaseGameData& base_data) {
  auto loaded = load_input_source(request);
  if (!loaded) return std::unexpected(loaded.error());
  auto mods = resolve_mods(loaded->root, loaded->config, loaded->playset);
  if (!mods) return std::unexpected(mods.error());
  InputSummary summary{loaded->source_path, {}, base_data.resolve_game_root(loaded->config)};
  for (auto& mod : *mods) {
    // This has to run before the summary entry is built, which copies `descriptor_error` from the
    // mod. A failure returned by the call itself ends the whole summary.
    if (auto described = load_mod_descriptor(mod); !described) return std::unexpected(described.error());
    summary.mods.push_back({mod.steam_id_text, mod.entry.name, mod.entry.steam_id, mod.root, mod.descriptor_error});
  }
  return summary;
}

std::expected<std::vector<InputTarget>, InputResolveError> resolve_input_targets(const request::InputRequest& request,
                                                                                bool include_game,
                                                                                const BaseGameData& base_data) {
  auto summary = resolve_input_summary(request, base_data);
  if (!summary) return std::unexpected(summary.error());
  std::vector<InputTarget> targets;
  // A missing game directory, like a missing mod directory below, is left out silently, so the
  // result can be shorter than the summary or empty.
  if (include_game && summary->game_root && is_existing_directory(*summary->game_root))
    targets.push_back({*summary->game_root, std::nullopt, false});
  for (const auto& mod : summary->mods)
    if (mod.root && is_existing_directory(*mod.root)) targets.push_back({*mod.root, mod.label, true});
  return targets;
}

std::expected<merge::product_input::ProductInputManifest, InputResolveError> resolve_product_input_manifest(
    const request::InputRequest& request) {
  auto loaded = load_input_source(request);
  if (!loaded) return std::unexpected(loaded.error());
  std::vector<merge::product_input::ProductInputMod> inputs;
  for (const auto& entry : entries_in_load_order(loaded->playset)) {
    // Disabled entries take no part, as in resolution, so that the two manifests cover the
    // same mods.
    if (!entry.enabled) continue;
    auto label = project_mod_steam_id_text(entry);
    // The first entry that fails a check ends the manifest; no partial list is returned.
    if (!entry.workshop_identity)
      return std::unexpected(InputResolveError::io(
          loaded->source_path, fmt::format("product input {} has no trusted Workshop ACF identity", label)));
    auto root = locate_project_mod(loaded->root, loaded->config, entry);
    if (!root) return std::unexpected(root.error());
    const auto& identity = *entry.workshop_identity;
    // The error names the mod's directory when one was located, else the input file.
    if (auto checked = validate_workshop_identity(label, entry.steam_id, *root, identity); !checked)
      return std::unexpected(InputResolveError::io(root->value_or(loaded->source_path), checked.error().message));
    // Ranks start at 1 and count accepted entries: with A enabled, B disabled and C enabled, A
    // gets 1 and C gets 2.
    inputs.push_back(merge::product_input::ProductInputMod::from_identity(label, inputs.size() + 1, identity));
  }
  return merge::product_input::ProductInputManifest::create(std::move(inputs));
}

}  // namespace kelm::input::resolve

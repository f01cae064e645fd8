/*
 * Reduces the mods of a merge input to pairs of id and identity text, and passes them with the
 * project's overrides and resolutions to the fingerprint computation. A project input gets its
 * pairs from the resolved product manifest, a playset file from the launcher descriptors beside
 * it. Both ways are all or nothing: one mod that cannot be identified leaves the run without a
 * fingerprint, rather than with one that silently lacks that mod.
 */
#include "kelm_cli/cli/handler/merge/playset_fingerprint.h"

#include <fmt/format.h>

#include "kelm/input/resolve/input_views.h"
#include "kelm/playset/descriptor/load_descriptor.h"
#include "kelm/playset/playset.h"
#include "kelm/project/fingerprint/playset_fingerprint.h"

namespace kelm_cli::cli::handler::merge {
namespace {

using IdentityLines = std::vector<std::pair<std::string, std::string>>;

std::optional<IdentityLines> project_mod_lines(const kelm::input::request::InputRequest& request) {
  const auto manifest = kelm::input::resolve::resolve_product_input_manifest(request);
  if (!manifest) return std::nullopt;
  std::vector<std::pair<std::string, kelm::playset::steam::WorkshopInstallIdentity>> mods;
  for (const auto& mod : manifest->mods) {
    // Both ids arrive as text and must parse; the first that does not gives up the whole list.
    auto workshop = kelm::playset::steam::SteamId::from_str(mod.workshop_id);
    auto manifest_id = kelm::playset::steam::SteamId::from_str(mod.manifest_id);
    if (!workshop || !manifest_id) return std::nullopt;
    mods.emplace_back(mod.steam_id, kelm::playset::steam::WorkshopInstallIdentity{mod.app_id, *workshop, *manifest_id});
  }
  return workshop_identity_lines(mods);
}

// The Workshop id and the launcher descriptor's `path` of every enabled entry.
std::optional<IdentityLines> playset_mod_lines(const std::filesystem::path& playset_path) {
  const auto playset = kelm::playset::Playset::from_dlc_load(playset_path);
  if (!playset) return std::nullopt;
  // The descriptors are looked up beside the playset file: for `/data/dlc_load.json`, mod 123 is
  // read from `/data/mod/ugc_123.mod`.
  const std::filesystem::path mod_dir = playset_path.parent_path() / "mod";
  IdentityLines lines;
  for (const auto& mod : playset->mods) {
    // Tested before the id, so that a disabled entry without a Workshop id does not cost the
    // fingerprint.
    if (!mod.enabled) continue;
    if (!mod.steam_id) return std::nullopt;
    const auto descriptor =
        kelm::playset::descriptor::load_launcher_descriptor(mod_dir / fmt::format("ugc_{}.mod", *mod.steam_id));
    if (!descriptor || !descriptor->path) return std::nullopt;
    lines.emplace_back(*mod.steam_id, *descriptor->path);
  }
  return lines;
}

}  // namespace

IdentityLines workshop_identity_lines(
    const std::vector<std::pair<std::string, kelm::playset::steam::WorkshopInstallIdentity>>& mods) {
  IdentityLines lines;
  lines.reserve(mods.size());
  // Nothing is sorted or deduplicated, so the lines follow the order of the caller's list.
  for (const auto& [id, identity] : mods) {
    lines.emplace_back(id, fmt::format("steam-acf:{}:{}:{}", identity.app_id, identity.workshop_id.as_str(),
                                       identity.manifest_id.as_str()));
  }
  return lines;
}

std::optional<std::string> playset_fingerprint(const kelm::input::request::InputRequest& request,
                                               const kelm::project::Project& project) {
  const auto mods =
      request.source.is_project() ? project_mod_lines(request) : playset_mod_lines(request.source.path());
  if (!mods) return std::nullopt;
  // Only the project's own overrides go in; the `--ignore-dep` edges are not part of what this
  // function receives.
  std::vector<kelm::project::fingerprint::FingerprintOverride> overrides;
  for (const auto& entry : project.overrides) overrides.emplace_back(entry.mod, entry.dep);
  return kelm::project::fingerprint::compute_playset_fingerprint(*mods, overrides, project.resolutions);
}

}  // namespace kelm_cli::cli::handler::merge

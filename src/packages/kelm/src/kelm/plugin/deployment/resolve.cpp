/*
 * Turns the enabled selections into a deployment. The store is listed once; each selection is
 * matched to a single installed version, whose files are read back, validated and combined with
 * its configuration. Results are kept in two maps keyed by plug-in id: manifests for the planner,
 * and full packages with their configuration for the deployment. Once the loop is done the planner
 * runs over the whole catalogue, and its order decides how the packages are put into the result.
 */
#include "kelm/plugin/deployment/resolve.h"

#include <map>

#include <fmt/format.h>

#include "kelm/platform/fs/canonical.h"
#include "kelm/plugin/deployment/effective_config.h"
#include "kelm/plugin/deployment/package_files.h"
#include "kelm/plugin/store/artifact.h"
#include "kelm/plugin/store/listing.h"
#include "kelm/util/assert.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::plugin::deployment {
namespace {

using planner::Catalogue;

// Compared with the whole relative path, so only the manifest at the top of the artifact is left
// out of the file list; a file of the same name in a subdirectory stays in it.
constexpr std::string_view kManifestFile = "kelm-plugin.toml";

nlohmann::json config_json(const selection::Selection& selection) {
  // Starts as an object so that a selection without configuration gives {} and not null. A
  // monostate value is written as null, which keeps its key visible to effective_config.
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [name, value] : selection.config) {
    std::visit(
        [&](const auto& v) {
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) out[name] = nullptr;
          else out[name] = v;
        },
        value);
  }
  return out;
}

// The one installed version of the selection, or the count message.
std::expected<const store::InstalledVersion*, std::string> the_installed_version(const store::StoreListing& listing,
                                                                                  const selection::Selection& selection) {
  // The scan goes on after a match because the count matters: two artifacts with the same id and
  // version give "found 2" instead of an arbitrary pick. The returned pointer refers into
  // `listing`, which must outlive it.
  const store::InstalledVersion* found = nullptr;
  std::size_t count = 0;
  for (const auto& version : listing.versions) {
    if (version.manifest.plugin.id != selection.id || !(version.manifest.plugin.version == selection.version)) continue;
    found = &version;
    ++count;
  }
  if (count != 1) {
    return std::unexpected(fmt::format(
        "{} {}: expected one installed artifact, found {} (import the selected release or remove ambiguity)",
        selection.id, selection.version.to_string(), count));
  }
  return found;
}

// The artifact read back from its directory and validated again; it must still be the content
// the store named its directory after.
std::expected<store::ValidatedPackage, std::string> read_back(const std::string& id, const std::filesystem::path& path,
                                                              const std::filesystem::path& store_root) {
  namespace pfs = platform::fs;
  const auto failed = [&](const std::string& why) { return std::unexpected(fmt::format("{}: {}", id, why)); };
  auto root = pfs::canonical_path(store_root);
  if (!root) return std::unexpected(root.error().display());
  // The parent directory has to pass the same check against the store root before the artifact
  // directory itself is examined.
  if (auto parent = store::canonical_artifact_dir(path.parent_path(), *root); !parent) {
    return failed(parent.error().display());
  }
  auto dir = store::canonical_artifact_dir(path, *root);
  if (!dir) return failed(dir.error().display());
  auto canonical = pfs::canonical_path(*dir);
  if (!canonical) return failed(pfs::IoError::os(std::move(canonical).error()).display());
  std::vector<store::PackageFile> files;
  // The canonical directory serves as both root and start, so the collected paths are relative to
  // the artifact and the containment check compares resolved paths with a resolved root.
  if (auto collected = collect_package_files(*canonical, *canonical, files); !collected) {
    return failed(collected.error().display());
  }
  auto package = store::validate(std::move(files));
  if (!package) return failed(store::debug_list(package.error()));
  // Compares the directory's name with the one derived from the package just read. A name that is
  // not valid UTF-8 counts as a mismatch.
  const std::string name = canonical->filename().native();
  if (!util::is_valid_utf8(name) || name != package->version_dir_name()) {
    return failed("installed artifact identity changed");
  }
  return std::move(*package);
}

// The manifest as the planner sees it: its "files" list is the artifact's actual files.
manifest::Manifest catalogue_copy(const store::ValidatedPackage& package) {
  // Works on a copy, so the manifest inside the package keeps its own list. The hashes are
  // computed from the bytes just read, not taken from the manifest.
  manifest::Manifest copy = package.manifest;
  copy.files.clear();
  for (const auto& file : package.files) {
    if (file.path == kManifestFile) continue;
    copy.files.push_back({file.path, store::sha256_hex(file.bytes)});
  }
  return copy;
}

std::string not_launchable(const planner::LaunchPlan& plan) {
  std::string list;
  for (const auto& text : planner::problem_texts(plan.errors)) list += (list.empty() ? "" : ", ") + text;
  return fmt::format("plugin plan is not launchable: [{}]", list);
}

}  // namespace

std::expected<Deployment, std::string> resolve(const planner::PlanTarget& target,
                                               const std::filesystem::path& store_root,
                                               std::span<const selection::Selection> selections) {
  const store::StoreListing listing = store::installed_versions(store_root);
  std::map<std::string, ResolvedPlugin> resolved;
  Catalogue catalogue;
  for (const auto& selection : selections) {
    if (!selection.enabled) continue;
    // The id alone decides: two enabled selections of one plug-in fail even when their versions
    // differ. Disabled ones were skipped above and do not count.
    if (resolved.contains(selection.id)) return std::unexpected(fmt::format("duplicate selection {}", selection.id));
    auto installed = the_installed_version(listing, selection);
    if (!installed) return std::unexpected(std::move(installed).error());
    auto package = read_back(selection.id, (*installed)->path, store_root);
    if (!package) return std::unexpected(std::move(package).error());
    // Must be made before `*package` is moved into `resolved` at the end of the loop body.
    manifest::Manifest copy = catalogue_copy(*package);
    auto config = effective_config(package->manifest, config_json(selection));
    if (!config) return std::unexpected(std::move(config).error());
    if (package->manifest.entry.phase == manifest::Phase::ProcessAttach) {
      return std::unexpected(fmt::format("{}: process_attach is not verified by this host", selection.id));
    }
    catalogue[selection.id].insert_or_assign(selection.version, std::move(copy));
    resolved.insert_or_assign(selection.id, ResolvedPlugin{std::move(*package), std::move(*config)});
  }
  // The planner receives all selections, disabled ones included, while the catalogue holds only
  // the resolved ones.
  Deployment deployment{target.game_version.to_string(), {}, planner::plan(target, catalogue, selections)};
  if (!deployment.plan.launchable()) return std::unexpected(not_launchable(deployment.plan));
  // `resolved` is sorted by id, so the load order has to come from the plan.
  for (const auto& planned : deployment.plan.order) {
    const auto found = resolved.find(planned.id);
    KELM_ASSERT(found != resolved.end(), "the planner orders only resolved plug-ins");
    deployment.plugins.push_back(found->second);
  }
  return deployment;
}

}  // namespace kelm::plugin::deployment

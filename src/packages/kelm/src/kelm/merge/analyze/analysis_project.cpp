/*
 * Loads the project's settings, checks its rules and reads their source files, so the rest of the
 * analysis works from one value held in memory. The load goes from project to rules to file bytes
 * to emit settings, and the first failure ends it. A separate pass, made once a plan exists,
 * compares the rules with the plan's paths and yields warnings, not errors.
 */
#include "kelm/merge/analyze/analysis_project.h"

#include <set>
#include <utility>

#include <fmt/format.h>

#include "kelm/platform/fs/file.h"

namespace kelm::merge::analyze {
namespace {

using error::MergeError;
using error::MergeErrorSubject;

// The cut to the three fraction digits the game reads runs unless the project turns it off.
project::EmitConfig settled_emit(const std::optional<project::EmitConfig>& emit) {
  // Each setting falls back on its own: a project that sets an indent of two spaces and nothing
  // else still gets true for the decimals, and one without emit settings gets a tab and true.
  return {.indent = emit && emit->indent ? emit->indent : std::optional<std::string>("\t"),
          .drop_unread_decimals = emit && emit->drop_unread_decimals ? emit->drop_unread_decimals : true};
}

// Every `use_file` source, read whole. A file that vanished fails the analysis even when no
// conflict would have used it: the rules promise that file.
std::expected<output::FrozenPayloads, MergeError> freeze_sources(const project::Project& project) {
  // A set, so a source named by several rules is read once and the files are read in a fixed
  // order.
  std::set<std::filesystem::path> paths;
  for (const auto& entry : project.resolutions)
    if (entry.use_file) paths.insert(*entry.use_file);
  output::FrozenPayloads frozen;
  for (const auto& path : paths) {
    auto bytes = platform::fs::read_file_text(path);
    if (!bytes)
      return std::unexpected(MergeError::validation(
          MergeErrorSubject::host_path(path),
          fmt::format("failed to freeze external resolution source: {}", bytes.error().display())));
    frozen.emplace(path, std::move(*bytes));
  }
  return frozen;
}

}  // namespace

std::expected<AnalysisProject, MergeError> load_analysis_project(const std::filesystem::path& source,
                                                                 const std::optional<std::filesystem::path>& config) {
  // A bare file name has no parent path, so "playset.json" is looked up from the current
  // directory.
  const std::filesystem::path directory = source.has_parent_path() ? source.parent_path() : ".";
  const auto subject = MergeErrorSubject::host_path(config.value_or(directory));
  std::expected<project::Project, project::KelmConfigLoadError> loaded = [&] {
    if (config) return project::Project::load_from_path(*config);
    auto found = project::Project::try_load(directory);
    if (!found) return std::expected<project::Project, project::KelmConfigLoadError>(std::unexpected(found.error()));
    return std::expected<project::Project, project::KelmConfigLoadError>(std::move(found->project));
  }();
  if (!loaded) return std::unexpected(MergeError::validation(subject, loaded.error().display()));
  // Rules are checked before any source is read, so a bad rule is reported ahead of a missing
  // file.
  auto resolutions = project::ResolutionMap::from_entries(loaded->resolutions);
  if (!resolutions) return std::unexpected(MergeError::validation(subject, std::move(resolutions.error())));
  auto frozen = freeze_sources(*loaded);
  if (!frozen) return std::unexpected(std::move(frozen.error()));
  auto emit = settled_emit(loaded->emit);
  // `loaded` is moved last, since the rules, the sources and the emit settings are all derived
  // from it above.
  return AnalysisProject{std::move(*loaded), std::move(*resolutions), std::move(emit), std::move(*frozen)};
}

std::vector<std::string> unmatched_rule_warnings(const project::ResolutionMap& resolutions,
                                                 const model::merge::MergePlanResult& plan) {
  // A rule counts as matched when it names an output or, for a module, one of its inputs, which
  // can differ from the file the module writes.
  std::vector<std::string> paths;
  for (const auto& entry : plan.paths) {
    for (const auto& output : entry.target.output_paths()) paths.emplace_back(output.as_str());
    if (const auto* module = std::get_if<model::merge::MergeModuleTarget>(&entry.target.value))
      for (const auto& input : module->input_paths) paths.emplace_back(input.as_str());
  }
  std::vector<std::string> warnings;
  for (const auto& rule : resolutions.rules_matching_no_path(paths))
    warnings.push_back(fmt::format("resolution rule {} matches no file of the merge", rule));
  return warnings;
}

}  // namespace kelm::merge::analyze

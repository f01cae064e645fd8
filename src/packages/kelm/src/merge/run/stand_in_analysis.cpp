#include "merge/run/stand_in_analysis.h"

#include <algorithm>
#include <variant>

namespace kelm::merge::run {

namespace {

using model::merge::MergePlanEntry;
using model::merge::MergePlanStrategy;
namespace materialize = output::materialize;

// A rough figure for the pool's admission: the bytes of every contributor's file.
constexpr std::uint64_t kBytesPerContributor = std::uint64_t{4} << 20;

std::optional<output::LocalisationContributor> localisation_contributor(const input::resolve::InputInventory& inventory,
                                                                        const model::merge::MergePlanContributor& c) {
  const auto found = inventory.documents.find(c.source_path);
  if (found == inventory.documents.end()) return std::nullopt;
  for (const auto& record : found->second) {
    if (record.contributor != c.mod_id) continue;
    auto path = model::game_path::GamePathBuf::parse(record.path);
    if (!path) return std::nullopt;
    return output::LocalisationContributor{record.contributor, record.root, std::move(*path), record.precedence};
  }
  return std::nullopt;
}

materialize::LocalisationAnalysis analyse_localisation(const MergePlanEntry& entry,
                                                       const input::resolve::InputInventory& inventory) {
  using Kind = materialize::LocalisationAnalysis::Kind;
  std::vector<output::LocalisationContributor> contributors;
  for (const auto& contributor : entry.contributors) {
    auto found = localisation_contributor(inventory, contributor);
    if (!found) return {.kind = Kind::ContributorsUnavailable};
    contributors.push_back(std::move(*found));
  }
  auto merged = output::merge_localisation_files(entry.output_path().as_str(), contributors);
  switch (merged.kind) {
    case output::LocalisationMergeResult::Kind::Merged:
      return {.kind = Kind::Merged, .text = std::move(merged.bytes), .losses = std::move(merged.losses)};
    case output::LocalisationMergeResult::Kind::LanguageMismatch:
      return {.kind = Kind::LanguageMismatch, .text = std::move(merged.message), .losses = std::move(merged.losses)};
    case output::LocalisationMergeResult::Kind::Failure:
      break;
  }
  return {.kind = Kind::Failure, .text = std::move(merged.message), .losses = std::move(merged.losses)};
}

materialize::UnitAnalysis analyse_structural(const MergePlanEntry& entry) {
  if (const auto* module = std::get_if<model::merge::MergeModuleTarget>(&entry.target.value)) {
    materialize::ModuleAnalysis analysis;
    for (std::size_t i = 0; i < module->outputs.size(); ++i)
      analysis.outcomes.emplace_back(materialize::ModuleDeferred{std::string(kModuleMergeUnavailable),
                                                                 model::merge::DeferredUnitReason::EngineFailure});
    return analysis;
  }
  const auto mods = std::ranges::count_if(entry.contributors, [](const auto& c) { return !c.is_base_game; });
  return materialize::StructuralAnalysis{.kind = mods == 1 ? materialize::StructuralAnalysis::Kind::SoleModContributor
                                                           : materialize::StructuralAnalysis::Kind::NoVerifiedBase};
}

}  // namespace

UnitAnalyzer stand_in_unit_analyzer() {
  UnitAnalyzer analyzer;
  analyzer.analyse = [](const MergePlanEntry& entry, const UnitAnalysisInputs& inputs,
                        bool) -> materialize::UnitAnalysis {
    switch (entry.strategy) {
      case MergePlanStrategy::LocalisationMerge:
        return analyse_localisation(entry, inputs.inventory);
      case MergePlanStrategy::StructuralMerge:
        return analyse_structural(entry);
      default:
        return materialize::SkippedAnalysis{};
    }
  };
  analyzer.memory_estimate = [](const MergePlanEntry& entry, const UnitAnalysisInputs&) {
    return kBytesPerContributor * std::max<std::uint64_t>(1, entry.contributors.size());
  };
  return analyzer;
}

}  // namespace kelm::merge::run

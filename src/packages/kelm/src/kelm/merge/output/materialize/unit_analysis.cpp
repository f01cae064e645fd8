/*
 * Estimates the memory that a unit's analysis result keeps occupied. held_bytes picks the kind of
 * analysis and adds up its parts through the bytes_of overloads. Large texts count with their
 * capacity, since that is what is allocated, and other records with a flat size.
 */
#include "kelm/merge/output/materialize/unit_analysis.h"

namespace kelm::merge::output::materialize {
namespace {

// A record's strings and node, on average: the texts that dominate are counted on their own.
constexpr std::uint64_t kRecordBytes = 256;

// A text capacity of 1000 with two trace entries and three tooltips gives 1000 + 5 * 256 = 2280.
std::uint64_t bytes_of(const MergedOutput& merged) {
  const std::uint64_t records = merged.output.handler_resolutions.size() + merged.output.external_sources.size() +
                                merged.output.keep_existing.size() + merged.stale_targets.size() +
                                merged.dependency_counts.size() + merged.records.size() + merged.provenance.size() +
                                merged.trace.size() + merged.merged_values.size() + merged.tooltips.size();
  return merged.output.merged_text.capacity() + records * kRecordBytes;
}

std::uint64_t bytes_of(const UnitConflicts& conflicts) {
  const std::uint64_t records = conflicts.conflict_ids.size() + conflicts.leaf_conflicts.size() +
                                conflicts.decisions.size() + conflicts.views.size() + conflicts.fallbacks.size();
  // A held fallback is a result of its own, so its full estimate is added on top.
  return conflicts.message.capacity() + records * kRecordBytes +
         (conflicts.fallback ? bytes_of(*conflicts.fallback) : 0);
}

std::uint64_t bytes_of(const StructuralFailed&) { return kRecordBytes; }
std::uint64_t bytes_of(const StructuralPanicked&) { return 0; }
std::uint64_t bytes_of(const UnitDeferred& deferred) { return deferred.reason.capacity(); }

// Overload resolution picks the estimate, so a new outcome type needs its own bytes_of above.
template <typename Variant>
std::uint64_t bytes_of_outcome(const Variant& outcome) {
  return std::visit([](const auto& value) { return bytes_of(value); }, outcome);
}

}  // namespace

std::uint64_t held_bytes(const UnitAnalysis& analysis) {
  if (const auto* localisation = std::get_if<LocalisationAnalysis>(&analysis))
    return localisation->text.capacity() + localisation->losses.size() * kRecordBytes;
  if (const auto* structural = std::get_if<StructuralAnalysis>(&analysis)) return bytes_of_outcome(structural->outcome);
  if (const auto* module = std::get_if<ModuleAnalysis>(&analysis)) {
    std::uint64_t total = module->warnings.size() * kRecordBytes;
    for (const auto& outcome : module->outcomes) total += bytes_of_outcome(outcome);
    return total;
  }
  // Other kinds of analysis count as nothing; a new kind with large contents needs a branch above.
  return 0;
}

}  // namespace kelm::merge::output::materialize

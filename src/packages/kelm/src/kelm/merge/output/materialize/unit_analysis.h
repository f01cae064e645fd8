#pragma once
// What analysing one merge unit produced, as the run's apply step reads it: nothing, a
// localisation merge, a structural merge of one file, or the merge of a definition module with
// one outcome per output.

#include <chrono>
#include <optional>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/output/localisation_merge.h"
#include "kelm/merge/output/materialize/provenance_names.h"
#include "kelm/merge/output/materialize/unit_output.h"
#include "kelm/merge/resolution/conflict_view.h"
#include "kelm/merge/analyze/merge_report.h"
#include "kelm/model/merge/merge_trace.h"
#include "kelm/model/merge/provenance.h"

namespace kelm::merge::output::materialize {

// How many base-game definitions a mod deleted although it declares a dependency that the run
// leaves out.
struct DependencyPairCount {
  std::string mod_id;
  std::string dependency;
  std::uint32_t deleted = 0;
  friend bool operator==(const DependencyPairCount&, const DependencyPairCount&) = default;
};

// A merge that produced output, and what it found on the way.
struct MergedOutput {
  ResolvedUnitOutput output;
  std::vector<model::merge::StaleVanillaTargetDescriptor> stale_targets;
  std::vector<DependencyPairCount> dependency_counts;
  std::uint64_t per_entry_noop_count = 0;  // single definitions dropped as equal to the base game
  model::merge::DefinitionSources records;     // per definition, kept in the run's registry
  model::merge::DefinitionSources provenance;  // recorded with --provenance
  model::merge::MergeTraceDefinitions trace;   // recorded with --provenance
  // Values computed from several mods' changes, listed in the report with the output's path.
  std::vector<model::merge::MergeReportConflictResolution> merged_values;
  // The generated tooltip texts of the file, with --provenance; written once for the whole merge.
  ProvenanceLocalisationMap tooltips;
};

struct UnitConflicts {
  std::string message;
  bool deferred = false;  // the resolution rules deferred the unit on purpose
  bool kelm_failure = false;  // every conflict is kelm's failure to write its merge
  std::vector<std::string> conflict_ids;
  std::vector<model::merge::LeafConflictDetail> leaf_conflicts;
  std::vector<model::merge::HandlerResolutionRecord> decisions;
  std::vector<resolution::conflict_view::ConflictView> views;
  // The unit as merged with each conflicting definition as the playset loads it; absent when
  // the definitions cannot be told apart, and the playset's whole files are written instead.
  std::optional<MergedOutput> fallback;
  std::vector<model::merge::ConflictFallback> fallbacks;
};

struct StructuralFailed {
  error::MergeError error;
};
// The backend stopped with an unexpected internal failure, caught at the unit's boundary.
struct StructuralPanicked {};
// The analysis did not run the merge (a module's input it cannot take, a unit too large for the
// run's memory budget): the reason stands as the unit's own.
struct UnitDeferred {
  std::string reason;
  model::merge::DeferredUnitReason reason_class = model::merge::DeferredUnitReason::UnsupportedInput;
};

using StructuralOutcome = std::variant<MergedOutput, UnitConflicts, StructuralFailed, StructuralPanicked, UnitDeferred>;

struct SkippedAnalysis {};

struct LocalisationAnalysis {
  enum class Kind : std::uint8_t { Merged, LanguageMismatch, Failure, ContributorsUnavailable };
  Kind kind = Kind::Merged;
  std::string text;  // the merged file, or the mismatch or failure message
  std::vector<LocalisationFileLoss> losses;
};

struct StructuralAnalysis {
  enum class Kind : std::uint8_t { Outcome, SoleModContributor, NoVerifiedBase };
  Kind kind = Kind::Outcome;
  StructuralOutcome outcome = StructuralPanicked{};  // Outcome only
};

// One module output's merge: panicked, failed, deferred by the analysis, left with unresolved
// conflicts, or produced.
using ModuleOutcome = std::variant<StructuralPanicked, StructuralFailed, UnitDeferred, UnitConflicts, MergedOutput>;

struct ModuleAnalysis {
  std::vector<ModuleOutcome> outcomes;  // in the order of the module's outputs
  std::vector<std::string> warnings;
  // What copies the game does not load lacked and the module kept, as the report lists it.
  std::vector<model::merge::MergeReportConflictResolution> copy_gaps;
  std::chrono::nanoseconds elapsed{};
};

using UnitAnalysis = std::variant<SkippedAnalysis, LocalisationAnalysis, StructuralAnalysis, ModuleAnalysis>;

// About how much memory `analysis` holds while it waits to be applied: its texts, and a fixed
// share per record.
std::uint64_t held_bytes(const UnitAnalysis& analysis);

// True for a structural or module outcome that ended because the user aborted the merge at a
// conflict question.
template <class Outcome>
bool aborted_by_user(const Outcome& outcome) {
  const auto* failed = std::get_if<StructuralFailed>(&outcome);
  return failed != nullptr && failed->error.kind == error::MergeError::Kind::Cancelled;
}

}  // namespace kelm::merge::output::materialize

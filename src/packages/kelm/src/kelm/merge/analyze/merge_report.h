#pragma once
// The account of one merge analysis: outcome, execution, inputs, what each unit became, the
// validation of the merged files, and every rename, deferral, handler decision, finding and
// provenance record the run produced. Written whole as ".kelm/kelm-merge-report.json".

#include <nlohmann/json_fwd.hpp>

#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/input/resolve/product_input_manifest.h"
#include "kelm/model/document/isolation.h"
#include "kelm/model/document/source_repair.h"
#include "kelm/model/merge/merge_trace.h"
#include "kelm/model/merge/provenance.h"
#include "kelm/model/merge/report_findings.h"
#include "kelm/project/applied_dep_override.h"

namespace kelm::model::merge {

enum class MergeReportStatus : std::uint8_t { Ready, PartialSuccess, Blocked, Fatal };
enum class MergeBackendId : std::uint8_t { GumtreePcsNway, AddressPatch };
enum class MergeReportScope : std::uint8_t { FullProductMerge, RetainedPathEvaluation };
// `Information` marks what the merge made that no mod wrote (a combined number, joined conditions, a
// removal kept, the copy a path several mods ship loads): said once, nothing to decide.
enum class DeferredUnitReason : std::uint8_t { NeedsUserChoice, UnsupportedInput, EngineFailure, Information };
enum class ConflictKind : std::uint8_t { DeepMergeable, SchemaCardinalityViolation };

std::string_view merge_report_status_name(MergeReportStatus status);
std::string_view merge_backend_id_name(MergeBackendId backend);
std::string_view merge_report_scope_name(MergeReportScope scope);
std::string_view deferred_unit_reason_name(DeferredUnitReason reason);
std::string_view conflict_kind_name(ConflictKind kind);

struct MergeReportBaseSnapshot {
  enum class Mode : std::uint8_t { Disabled, Resolved, Unavailable };
  Mode mode = Mode::Disabled;
  std::string identity;  // Resolved only: "sha256:" and the installed snapshot's digest

  friend bool operator==(const MergeReportBaseSnapshot&, const MergeReportBaseSnapshot&) = default;
};

struct MergeExecutionAttestation {
  std::string schema = "2.0.0";
  MergeBackendId backend = MergeBackendId::GumtreePcsNway;
  MergeReportScope scope = MergeReportScope::FullProductMerge;
  MergeReportBaseSnapshot base_snapshot;

  friend bool operator==(const MergeExecutionAttestation&, const MergeExecutionAttestation&) = default;
};

struct MergeReportValidation {
  std::uint64_t fatal_errors = 0;
  std::uint64_t strict_findings = 0;
  std::uint64_t advisory_findings = 0;
  std::uint64_t parse_errors = 0;
  std::uint64_t unresolved_references = 0;
  std::uint64_t missing_localisation = 0;

  friend bool operator==(const MergeReportValidation&, const MergeReportValidation&) = default;
};

struct MergeReportRename {
  std::string family_id;
  std::string original_key;
  std::string renamed_key;
  std::string mod_id;

  friend bool operator==(const MergeReportRename&, const MergeReportRename&) = default;
};

struct MergeReportConflictContributor {
  std::string mod_id;
  std::string mod_version;
  std::uint64_t precedence = 0;

  friend bool operator==(const MergeReportConflictContributor&, const MergeReportConflictContributor&) = default;
};

struct LeafConflictDetail {
  std::string address_path;
  std::string address_key;
  std::string conflict_id;
  std::optional<ConflictKind> kind;
  std::vector<MergeReportConflictContributor> contributors;

  friend bool operator==(const LeafConflictDetail&, const LeafConflictDetail&) = default;
};

// What the output holds where a conflict stayed open or a merge failed: the version the playset
// itself loads, so that the merged mod never loads less than the playset.
struct ConflictFallback {
  std::string definition;  // empty: the whole file
  std::string mod_id;      // whose version was written; empty: the base game's
  friend bool operator==(const ConflictFallback&, const ConflictFallback&) = default;
};

struct MergeReportConflictResolution {
  std::string path;
  std::string reason;
  DeferredUnitReason deferred_reason = DeferredUnitReason::NeedsUserChoice;
  std::optional<ConflictKind> kind;
  std::vector<LeafConflictDetail> leaf_conflicts;
  std::vector<ConflictFallback> fallbacks;

  friend bool operator==(const MergeReportConflictResolution&, const MergeReportConflictResolution&) = default;
};

// One decision of the conflict handler, the materialiser or the cross-file pruning.
struct HandlerResolutionRecord {
  std::string path;
  std::string action;
  std::optional<std::string> source;
  std::optional<std::string> rationale;

  // Path, action, source, rationale by bytes, an absent text first: the order a node's
  // resolutions are stored in.
  friend auto operator<=>(const HandlerResolutionRecord&, const HandlerResolutionRecord&) = default;
  friend bool operator==(const HandlerResolutionRecord&, const HandlerResolutionRecord&) = default;
};

// A remove-style change whose base-game target the snapshot does not hold.
struct StaleVanillaTargetDescriptor {
  std::string mod_id;
  std::string mod_version;
  std::string file_path;
  std::string patch_kind;
  std::vector<std::string> target_path;  // the target's parent, one element per step
  std::optional<std::string> target_key;
  std::optional<std::string> note;

  friend bool operator==(const StaleVanillaTargetDescriptor&, const StaleVanillaTargetDescriptor&) = default;
};

struct MergeReportSourceRepair {
  std::string unit;
  std::string mod_id;
  std::string path;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  document::SourceRepair repair;

  friend bool operator==(const MergeReportSourceRepair&, const MergeReportSourceRepair&) = default;
};

struct MergeReportIsolatedDefinition {
  std::string unit;
  std::string mod_id;
  std::string path;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  document::Isolation isolation;

  friend bool operator==(const MergeReportIsolatedDefinition&, const MergeReportIsolatedDefinition&) = default;
};

// Filled by value by the run body and the analysis driver; nothing here is derived.
struct MergeReport {
  MergeReportStatus status = MergeReportStatus::Ready;
  std::optional<MergeExecutionAttestation> execution;
  std::optional<kelm::merge::product_input::ProductInputAttestation> input;
  std::optional<std::string> cache_source;
  std::optional<std::string> fatal_reason;
  std::uint64_t manual_conflict_count = 0;
  std::uint64_t unsupported_input_count = 0;
  std::uint64_t engine_failure_count = 0;
  std::uint64_t generated_file_count = 0;
  std::uint64_t copied_file_count = 0;
  std::uint64_t overlay_file_count = 0;
  std::uint64_t definition_module_count = 0;
  std::uint64_t definition_module_generated_count = 0;
  std::uint64_t definition_module_blocked_count = 0;
  std::uint64_t definition_module_elapsed_ms = 0;
  std::uint64_t base_passthrough_skipped_file_count = 0;
  std::uint64_t noop_skipped_file_count = 0;
  std::uint64_t cross_file_noop_skipped_file_count = 0;
  std::uint64_t per_entry_noop_skipped_count = 0;
  MergeReportValidation validation;
  std::vector<MergeReportRename> renames;
  std::vector<MergeReportConflictResolution> conflict_resolutions;
  std::vector<HandlerResolutionRecord> handler_resolutions;
  std::vector<DepMisuseFinding> dep_misuse;
  std::vector<VersionMismatchFinding> version_mismatch;
  std::vector<StaleVanillaTargetDescriptor> stale_vanilla_targets;
  std::vector<std::string> warnings;
  std::vector<MergeReportSourceRepair> source_repairs;
  std::vector<MergeReportIsolatedDefinition> isolated_definitions;
  std::vector<project::AppliedDepOverride> dep_overrides_applied;
  std::optional<std::string> playset_fingerprint;
  DefinitionProvenance definition_provenance;
  std::map<std::string, std::string, std::less<>> provenance_mod_names;
  MergeTrace merge_trace;

  friend bool operator==(const MergeReport&, const MergeReport&) = default;
};

void to_json(nlohmann::ordered_json& out, const MergeReportBaseSnapshot& snapshot);
void to_json(nlohmann::ordered_json& out, const MergeExecutionAttestation& execution);
void to_json(nlohmann::ordered_json& out, const MergeReportValidation& validation);
void to_json(nlohmann::ordered_json& out, const MergeReportRename& rename);
void to_json(nlohmann::ordered_json& out, const MergeReportConflictContributor& contributor);
void to_json(nlohmann::ordered_json& out, const LeafConflictDetail& leaf);
void to_json(nlohmann::ordered_json& out, const MergeReportConflictResolution& resolution);
void to_json(nlohmann::ordered_json& out, const HandlerResolutionRecord& record);
void to_json(nlohmann::ordered_json& out, const StaleVanillaTargetDescriptor& stale);
void to_json(nlohmann::ordered_json& out, const MergeReportSourceRepair& repair);
void to_json(nlohmann::ordered_json& out, const MergeReportIsolatedDefinition& isolated);
// The 34 keys in order; absent optionals and the empty lists and maps that may be left out
// are left out, everything else is always written.
void to_json(nlohmann::ordered_json& out, const MergeReport& report);

// The report file's text; fails with the JSON writer's error on text that is not valid UTF-8.
std::expected<std::string, std::string> merge_report_json_text(const MergeReport& report);

}  // namespace kelm::model::merge

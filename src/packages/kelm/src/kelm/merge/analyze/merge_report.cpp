/*
 * Turns a merge report into JSON text. merge_report_json_text builds a Json from the report, which
 * runs the MergeReport overload of to_json; that one reaches the nested records through their own
 * overloads, either by plain assignment or element by element through array_of. Enumerations go
 * out as fixed strings from the name functions. The object type keeps insertion order, so the
 * order of the assignments is the order of the keys in the text. An absent value is written in one
 * of two ways, as a left-out key or as an explicit null, depending on the field.
 */
#include "kelm/merge/analyze/merge_report.h"

#include <nlohmann/json.hpp>

#include "kelm/game/eu4/base/snapshot/json_text.h"
#include "kelm/model/document/document_json.h"

namespace kelm::model::merge {
namespace {

using Json = nlohmann::ordered_json;

// Starting from an explicit array makes an empty vector come out as [] and not as null, which is
// what a default Json would stay. push_back converts each element through the to_json found for T
// when the template is instantiated, so the overloads may stand further down.
template <typename T>
Json array_of(const std::vector<T>& items) {
  auto out = Json::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

// Keeps the key present with null when there is no text; fields guarded by an `if` at the call
// site drop the key instead.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

}  // namespace

// The switch has no default, so a compiler can warn when an enumerator is added without a name. A
// value outside the enumerators falls through to the empty view.
std::string_view merge_report_status_name(MergeReportStatus status) {
  switch (status) {
    case MergeReportStatus::Ready: return "ready";
    case MergeReportStatus::PartialSuccess: return "partial_success";
    case MergeReportStatus::Blocked: return "blocked";
    case MergeReportStatus::Fatal: return "fatal";
  }
  return {};
}

// Every value but GumtreePcsNway gets the second name, so a further backend needs a branch of its
// own here. These names use hyphens, while the other name functions use underscores.
std::string_view merge_backend_id_name(MergeBackendId backend) {
  return backend == MergeBackendId::GumtreePcsNway ? "gumtree-pcs-nway" : "address-patch";
}

std::string_view merge_report_scope_name(MergeReportScope scope) {
  return scope == MergeReportScope::FullProductMerge ? "full_product_merge" : "retained_path_evaluation";
}

std::string_view deferred_unit_reason_name(DeferredUnitReason reason) {
  switch (reason) {
    case DeferredUnitReason::NeedsUserChoice: return "needs_user_choice";
    case DeferredUnitReason::UnsupportedInput: return "unsupported_input";
    case DeferredUnitReason::EngineFailure: return "engine_failure";
    case DeferredUnitReason::Information: return "information";
  }
  return {};
}

// Two-way choice: a third kind would be written as "schema_cardinality_violation" until it is
// given its own case.
std::string_view conflict_kind_name(ConflictKind kind) {
  return kind == ConflictKind::DeepMergeable ? "deep_mergeable" : "schema_cardinality_violation";
}

// `identity` is written for the Resolved mode only; the other two modes give an object with the
// single key `mode`.
void to_json(Json& out, const MergeReportBaseSnapshot& snapshot) {
  out = Json::object();
  switch (snapshot.mode) {
    case MergeReportBaseSnapshot::Mode::Disabled: out["mode"] = "disabled"; break;
    case MergeReportBaseSnapshot::Mode::Resolved:
      out["mode"] = "resolved";
      out["identity"] = snapshot.identity;
      break;
    case MergeReportBaseSnapshot::Mode::Unavailable: out["mode"] = "unavailable"; break;
  }
}

void to_json(Json& out, const MergeExecutionAttestation& execution) {
  out = Json::object();
  out["schema"] = execution.schema;
  out["backend"] = merge_backend_id_name(execution.backend);
  out["scope"] = merge_report_scope_name(execution.scope);
  out["base_snapshot"] = execution.base_snapshot;
}

void to_json(Json& out, const MergeReportValidation& validation) {
  out = Json::object();
  out["fatal_errors"] = validation.fatal_errors;
  out["strict_findings"] = validation.strict_findings;
  out["advisory_findings"] = validation.advisory_findings;
  out["parse_errors"] = validation.parse_errors;
  out["unresolved_references"] = validation.unresolved_references;
  out["missing_localisation"] = validation.missing_localisation;
}

void to_json(Json& out, const MergeReportRename& rename) {
  out = Json::object();
  out["family_id"] = rename.family_id;
  out["original_key"] = rename.original_key;
  out["renamed_key"] = rename.renamed_key;
  out["mod_id"] = rename.mod_id;
}

void to_json(Json& out, const MergeReportConflictContributor& contributor) {
  out = Json::object();
  out["mod_id"] = contributor.mod_id;
  out["mod_version"] = contributor.mod_version;
  out["precedence"] = contributor.precedence;
}

// `kind` is left out when the leaf has none, while `contributors` is always there, as [] if empty.
void to_json(Json& out, const LeafConflictDetail& leaf) {
  out = Json::object();
  out["address_path"] = leaf.address_path;
  out["address_key"] = leaf.address_key;
  out["conflict_id"] = leaf.conflict_id;
  if (leaf.kind) out["kind"] = conflict_kind_name(*leaf.kind);
  out["contributors"] = array_of(leaf.contributors);
}

void to_json(Json& out, const MergeReportConflictResolution& resolution) {
  out = Json::object();
  out["path"] = resolution.path;
  out["reason"] = resolution.reason;
  out["deferred_reason"] = deferred_unit_reason_name(resolution.deferred_reason);
  if (resolution.kind) out["kind"] = conflict_kind_name(*resolution.kind);
  out["leaf_conflicts"] = array_of(resolution.leaf_conflicts);
  // Returns before the key is made, so no fallbacks means no `fallbacks` key. A field added below
  // this line would be missing from such records too; put it above.
  if (resolution.fallbacks.empty()) return;
  // The reference points into `out`, whose ordered storage may move its members when a key is
  // added. The loop therefore appends to the array only and leaves `out` alone until it is done.
  Json& fallbacks = out["fallbacks"] = Json::array();
  for (const auto& fallback : resolution.fallbacks) {
    Json one = Json::object();
    if (!fallback.definition.empty()) one["definition"] = fallback.definition;
    // An empty mod id stands for the base game. Definition "a" with mod "m" gives
    // {"definition":"a","mod":"m"}; with both empty the entry is {"base_game":true}.
    if (fallback.mod_id.empty()) one["base_game"] = true;
    else one["mod"] = fallback.mod_id;
    fallbacks.push_back(std::move(one));
  }
}

void to_json(Json& out, const HandlerResolutionRecord& record) {
  out = Json::object();
  out["path"] = record.path;
  out["action"] = record.action;
  if (record.source) out["source"] = *record.source;
  if (record.rationale) out["rationale"] = *record.rationale;
}

// `target_key` and `note` appear in every record, as null when absent, so a reader can rely on all
// seven keys.
void to_json(Json& out, const StaleVanillaTargetDescriptor& stale) {
  out = Json::object();
  out["mod_id"] = stale.mod_id;
  out["mod_version"] = stale.mod_version;
  out["file_path"] = stale.file_path;
  out["patch_kind"] = stale.patch_kind;
  out["target_path"] = stale.target_path;
  out["target_key"] = optional_text(stale.target_key);
  out["note"] = optional_text(stale.note);
}

void to_json(Json& out, const MergeReportSourceRepair& repair) {
  out = Json::object();
  out["unit"] = repair.unit;
  out["mod_id"] = repair.mod_id;
  out["path"] = repair.path;
  out["line"] = repair.line;
  out["column"] = repair.column;
  out["repair"] = repair.repair;
}

void to_json(Json& out, const MergeReportIsolatedDefinition& isolated) {
  out = Json::object();
  out["unit"] = isolated.unit;
  out["mod_id"] = isolated.mod_id;
  out["path"] = isolated.path;
  out["line"] = isolated.line;
  out["column"] = isolated.column;
  out["isolation"] = isolated.isolation;
}

// Counts are written even when 0, and lists such as `renames` even when empty. The guarded fields
// appear only when they hold something, so a reader must treat a missing key as absent or empty.
void to_json(Json& out, const MergeReport& report) {
  out = Json::object();
  out["status"] = merge_report_status_name(report.status);
  if (report.execution) out["execution"] = *report.execution;
  if (report.input) out["input"] = *report.input;
  if (report.cache_source) out["cache_source"] = *report.cache_source;
  if (report.fatal_reason) out["fatal_reason"] = *report.fatal_reason;
  out["manual_conflict_count"] = report.manual_conflict_count;
  out["unsupported_input_count"] = report.unsupported_input_count;
  out["engine_failure_count"] = report.engine_failure_count;
  out["generated_file_count"] = report.generated_file_count;
  out["copied_file_count"] = report.copied_file_count;
  out["overlay_file_count"] = report.overlay_file_count;
  out["definition_module_count"] = report.definition_module_count;
  out["definition_module_generated_count"] = report.definition_module_generated_count;
  out["definition_module_blocked_count"] = report.definition_module_blocked_count;
  out["definition_module_elapsed_ms"] = report.definition_module_elapsed_ms;
  out["base_passthrough_skipped_file_count"] = report.base_passthrough_skipped_file_count;
  out["noop_skipped_file_count"] = report.noop_skipped_file_count;
  out["cross_file_noop_skipped_file_count"] = report.cross_file_noop_skipped_file_count;
  out["per_entry_noop_skipped_count"] = report.per_entry_noop_skipped_count;
  out["validation"] = report.validation;
  out["renames"] = array_of(report.renames);
  out["conflict_resolutions"] = array_of(report.conflict_resolutions);
  out["handler_resolutions"] = array_of(report.handler_resolutions);
  out["dep_misuse"] = array_of(report.dep_misuse);
  out["version_mismatch"] = array_of(report.version_mismatch);
  out["stale_vanilla_targets"] = array_of(report.stale_vanilla_targets);
  if (!report.warnings.empty()) out["warnings"] = report.warnings;
  if (!report.source_repairs.empty()) out["source_repairs"] = array_of(report.source_repairs);
  if (!report.isolated_definitions.empty()) out["isolated_definitions"] = array_of(report.isolated_definitions);
  out["dep_overrides_applied"] = array_of(report.dep_overrides_applied);
  if (report.playset_fingerprint) out["playset_fingerprint"] = *report.playset_fingerprint;
  if (!report.definition_provenance.empty()) {
    auto& by_file = out["definition_provenance"] = Json::object();
    for (const auto& [file, definitions] : report.definition_provenance) {
      // Nests file, then definition key, then its mods: key "k" of file "f" with mods "a" and "b"
      // gives {"f":{"k":["a","b"]}}. `by_key` is taken anew for each file, because adding the next
      // file may move the earlier entries.
      auto& by_key = by_file[file.str()] = Json::object();
      for (const auto& [key, mods] : definitions) by_key[key] = mods;
    }
  }
  if (!report.provenance_mod_names.empty()) {
    auto& names = out["provenance_mod_names"] = Json::object();
    for (const auto& [mod, name] : report.provenance_mod_names) names[mod] = name;
  }
  if (!report.merge_trace.empty()) out["merge_trace"] = merge_trace_json(report.merge_trace);
}

// Passes on the text or the error string of pretty_json_text unchanged.
std::expected<std::string, std::string> merge_report_json_text(const MergeReport& report) {
  return game::eu4::base::snapshot::pretty_json_text(Json(report));
}

}  // namespace kelm::model::merge

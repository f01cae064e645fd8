/*
 * Turns a finished ledger into the review summary and writes that as JSON. build_review_summary
 * first refuses a ledger with pending slots, then names the contributors and counts the units,
 * then attaches handler records and conflict trees from the merge report, and only at the end
 * moves the units out. The order matters because the later steps read contributor names set
 * earlier and look up recorded conflicts by unit id. Report records are matched to units by path.
 */
#include "kelm/merge/review/review_summary.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "kelm/game/eu4/base/snapshot/json_text.h"
#include "kelm/merge/resolution/questions.h"

namespace kelm::merge::review {

using Json = nlohmann::ordered_json;
using error::MergeError;
using error::MergeErrorSubject;

namespace {

constexpr std::string_view kBaseGameName = "Europa Universalis IV";

// Returns a reference so that the caller can increment the matching counter directly.
std::uint64_t& count_of(ReviewCounts& counts, ReviewDisposition disposition) {
  switch (disposition) {
    case ReviewDisposition::Safe: return counts.safe;
    case ReviewDisposition::Copy: return counts.copy;
    case ReviewDisposition::NeedsUserChoice: return counts.needs_user_choice;
    case ReviewDisposition::UnsupportedInput: return counts.unsupported_input;
    case ReviewDisposition::EngineFailure: return counts.engine_failure;
    case ReviewDisposition::Deferred: return counts.deferred;
  }
  return counts.safe;
}

// The base game flag is tested first, so such a contributor gets the fixed name even if mod_names
// has an entry for its id. A mod missing from mod_names is shown by its id.
std::string display_name(const ReviewContributor& contributor, const ModDisplayNames& mod_names) {
  if (contributor.is_base_game) return std::string(kBaseGameName);
  const auto it = mod_names.find(contributor.mod_id);
  return it == mod_names.end() ? contributor.mod_id : it->second;
}

// Searches the map by value, which is linear, and serves only to name a pending slot in an error.
// The returned view points at the map's key, so it must be used before the positions are moved
// away.
std::string_view identity_at(const std::map<std::string, std::size_t, std::less<>>& positions, std::size_t position) {
  const auto it = std::ranges::find(positions, position, [](const auto& pair) { return pair.second; });
  return it == positions.end() ? std::string_view("<unknown>") : std::string_view(it->first);
}

// A unit that waits on the user's choice, or whose questions the user deferred, holds one decision
// per question the dialog puts: one per conflicting definition; one for the whole file where no
// conflict was recorded.
std::uint64_t open_decisions_of(const ReviewUnit& unit, const ReviewLedger& ledger) {
  if (unit.disposition != ReviewDisposition::NeedsUserChoice && unit.disposition != ReviewDisposition::Deferred)
    return 0;
  const RecordedConflicts* recorded = ledger.recorded_conflicts(unit.id);
  if (recorded == nullptr || recorded->views.empty()) return 1;
  // This counts groups of views, while attach_conflicts adds one decision for each tree conflict
  // that has an id. The open_decisions number and the length of the decisions list can therefore
  // differ.
  return resolution::questions::group_questions(recorded->views).size();
}

// The unit's conflict trees, with their conflict ids and decisions.
void attach_conflicts(ReviewUnit& unit, const model::merge::MergeReport& report, const ReviewLedger& ledger,
                      ReviewSummary& out) {
  const RecordedConflicts* recorded = ledger.recorded_conflicts(unit.id);
  for (const auto& resolution : report.conflict_resolutions) {
    if (resolution.path != unit.path) continue;
    // Without a recording the tree is still built from the report alone; null tells
    // review_conflict that there are no views to draw on.
    ReviewConflict conflict = review_conflict(unit.id, unit.path, resolution, recorded ? &recorded->views : nullptr);
    for (const auto& node : conflict.nodes) {
      for (const auto& node_conflict : node.conflicts) {
        // A merged value is shown, not asked about: it has no conflict a rule could answer.
        if (node_conflict.conflict_id.empty()) continue;
        // The id and its decision are appended together, so the unit's conflict_ids follow the
        // same order as its decisions in the summary.
        unit.conflict_ids.push_back(node_conflict.conflict_id);
        out.decisions.push_back(review_decision(unit.id, unit.path, node, node_conflict));
      }
    }
    // Moved only after the loops, which still refer to its nodes. A tree whose conflicts all lack
    // an id is kept for display although it adds no decision.
    if (!conflict.nodes.empty()) out.conflicts.push_back(std::move(conflict));
  }
}

}  // namespace

// Takes the ledger as an rvalue because its units and positions are moved into the result; the
// ledger is not meant to be used after a successful call.
std::expected<ReviewSummary, MergeError> build_review_summary(ReviewLedger&& ledger, const ModDisplayNames& mod_names,
                                                              const model::merge::MergeReport& report,
                                                              std::vector<ReviewMod> mods,
                                                              std::vector<ReviewDependency> dependencies) {
  ReviewSummary out;
  auto& slots = LedgerAccess::units(ledger);
  // Checked for all slots before anything is changed, since the loops below dereference each slot
  // without testing it.
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i]) {
      const std::string_view id = identity_at(LedgerAccess::positions(ledger), i);
      return std::unexpected(MergeError::validation(MergeErrorSubject::named(std::string(id)),
                                                    fmt::format("review unit `{}` is still pending", id)));
    }
  }
  for (auto& slot : slots) {
    ReviewUnit& unit = *slot;
    // Names are filled in here because the base game rows further down copy contributor.name.
    for (auto& contributor : unit.contributors) contributor.name = display_name(contributor, mod_names);
    ++out.summary.total;
    ++count_of(out.summary, unit.disposition);
    out.summary.open_decisions += open_decisions_of(unit, ledger);
  }
  const ReviewCounts& c = out.summary;
  // Each unit adds one to total and one to a disposition counter, so 3 safe, 1 copy and 1 deferred
  // must give 5. open_decisions stays out of the sum, as one unit can hold several.
  if (c.total != c.safe + c.copy + c.needs_user_choice + c.unsupported_input + c.engine_failure + c.deferred) {
    return std::unexpected(
        MergeError::validation(MergeErrorSubject::named("review"), "review summary does not cover every unit"));
  }

  out.mods = std::move(mods);
  // Ids of base game contributors already listed. Many units can share one, but it gets a single
  // row, placed after the given mods in order of first appearance and without a position.
  std::vector<std::string_view> base_ids;
  for (auto& slot : slots) {
    ReviewUnit& unit = *slot;
    // Records are copied, not moved, because the report is only borrowed.
    for (const auto& record : report.handler_resolutions) {
      if (record.path == unit.path) unit.handler_resolutions.push_back(record);
    }
    attach_conflicts(unit, report, ledger, out);
    for (const auto& contributor : unit.contributors) {
      if (!contributor.is_base_game || std::ranges::find(base_ids, contributor.mod_id) != base_ids.end()) continue;
      base_ids.push_back(contributor.mod_id);
      out.mods.push_back({contributor.mod_id, contributor.name, std::nullopt, true});
    }
  }
  out.dependencies = std::move(dependencies);
  out.units.reserve(slots.size());
  for (auto& slot : slots) out.units.push_back(std::move(*slot));
  // Units were moved out in slot order, so the positions still index out.units correctly.
  out.unit_positions = std::move(LedgerAccess::positions(ledger));
  return out;
}

void to_json(Json& out, const ReviewCounts& counts) {
  out = Json::object();
  out["total"] = counts.total;
  out["safe"] = counts.safe;
  out["copy"] = counts.copy;
  out["needs_user_choice"] = counts.needs_user_choice;
  out["unsupported_input"] = counts.unsupported_input;
  out["engine_failure"] = counts.engine_failure;
  out["deferred"] = counts.deferred;
  out["open_decisions"] = counts.open_decisions;
}

void to_json(Json& out, const ReviewSummary& summary) {
  // Starting from an explicit array makes an empty list come out as [] and not as null. Each item
  // is converted by the to_json overload for its type.
  const auto array_of = [](const auto& items) {
    auto list = Json::array();
    for (const auto& item : items) list.push_back(item);
    return list;
  };
  // The ordered JSON type keeps keys in the order they are inserted, so these lines fix the layout
  // of the text. unit_positions is not written.
  out = Json::object();
  out["schema"] = summary.schema;
  out["summary"] = summary.summary;
  out["mods"] = array_of(summary.mods);
  out["dependencies"] = array_of(summary.dependencies);
  out["units"] = array_of(summary.units);
  out["conflicts"] = array_of(summary.conflicts);
  out["decisions"] = array_of(summary.decisions);
}

// The conversion to Json goes through the to_json overload above; an error from the text writer is
// passed on to the caller as a string.
std::expected<std::string, std::string> review_summary_json_text(const ReviewSummary& summary) {
  return game::eu4::base::snapshot::pretty_json_text(Json(summary));
}

}  // namespace kelm::merge::review

/*
 * Works out what is lost when one mod's file loads whole, and appends one informational conflict
 * record to the report. The path's contributors are sorted into base game, loaded copy and other
 * mods. Scripts whose mod copies have a verified syntax tree are compared by definition, CSV
 * tables by row and the rest by raw bytes. A loss is gathered both as a leaf for the record's list
 * and as part of a clause for its reason sentence. The record's fallback has an empty definition
 * name, the mark by which a later call sees that the path is already listed.
 */
#include "kelm/merge/output/materialize/winning_copies.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>

#include "kelm/game/eu4/script/documents/document_discovery.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/merge/output/materialize/lost_csv_rows.h"
#include "kelm/platform/fs/file.h"

namespace kelm::merge::output::materialize {
namespace {

using input::resolve::InventoryContributor;
using model::merge::LeafConflictDetail;
using model::merge::MergeReportConflictContributor;

// A failed read becomes nullopt and its error is dropped. What that means depends on the copy:
// without the loaded one there is no record, while an unreadable copy of another mod is passed
// over.
std::optional<std::string> bytes_of(const InventoryContributor& c) {
  auto bytes = platform::fs::read_file_text(input::resolve::contributor_file(c).location);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::string decoded(const std::string& bytes) {
  return std::move(game::eu4::text::decode_paradox_bytes(bytes)).into_string();
}

MergeReportConflictContributor named(const InventoryContributor& c, const MergeReportModVersions& versions) {
  const auto found = versions.find(c.contributor);
  return {c.contributor, found == versions.end() ? std::string("unknown") : found->second, c.precedence};
}

LeafConflictDetail loss_leaf(std::string key, const InventoryContributor& mod, const MergeReportModVersions& versions) {
  LeafConflictDetail out;
  out.address_key = std::move(key);
  out.contributors.push_back(named(mod, versions));
  return out;
}

// What a whole-file copy leaves out of the others, as leaves and one clause per mod.
struct Losses {
  std::vector<LeafConflictDetail> leaves;
  std::vector<std::string> clauses;
};

// Adds at most one clause per group of rows but one leaf per key. With three rows that do not load
// and one removed row that still loads, the record gains two clauses and four leaves. When both
// groups are empty nothing is added, so a table can differ in its bytes and still report no loss.
void add_table_losses(std::string_view path, const std::optional<std::string>& base, const std::string& loaded,
                      const InventoryContributor& mod, const std::string& mine, const MergeReportModVersions& versions,
                      Losses& out) {
  // The view points into `base`, which must outlive the comparison. An absent base stays nullopt,
  // distinct from a base file that is empty.
  std::optional<std::string_view> base_text;
  if (base) base_text = *base;
  const LostCsvRows rows = lost_csv_rows(path, base_text, loaded, mine);
  if (!rows.not_loaded.empty())
    out.clauses.push_back(fmt::format("{}'s rows {} ({}) do not load", mod.contributor, first_names_text(rows.not_loaded),
                                      rows.not_loaded.size()));
  if (!rows.still_loaded.empty())
    out.clauses.push_back(fmt::format("the rows {} that {} removes still load", first_names_text(rows.still_loaded),
                                      mod.contributor));
  for (const auto* keys : {&rows.not_loaded, &rows.still_loaded})
    for (const std::string& key : *keys) out.leaves.push_back(loss_leaf(key, mod, versions));
}

// Asks whether the inventory holds a verified syntax tree for the file, not whether its bytes can
// be read from disk.
bool readable(const input::resolve::InputInventory& inventory, const InventoryContributor& c) {
  return inventory.semantic_snapshot_inputs.verified_ast(input::resolve::contributor_file(c)).has_value();
}

bool is_table(std::string_view path) {
  return game::eu4::script::documents::classify_document_family(path) == model::semantic::DocumentFamily::Csv;
}

bool is_script(std::string_view path) {
  return game::eu4::script::documents::classify_document_family(path) ==
         model::semantic::DocumentFamily::Clausewitz;
}

}  // namespace

bool whole_copy_recorded(const model::merge::MergeReport& report, std::string_view path) {
  return std::ranges::any_of(report.conflict_resolutions, [&](const auto& record) {
    // A record whose fallbacks all name a definition does not count: it tells of single
    // definitions, not of the whole file.
    return record.path == path &&
           std::ranges::any_of(record.fallbacks, [](const auto& fallback) { return fallback.definition.empty(); });
  });
}

void record_winning_copy(const input::resolve::InputInventory& inventory, std::string_view path,
                         std::string_view loaded_mod, const MergeReportModVersions& versions,
                         model::merge::MergeReport& report) {
  const auto found = inventory.documents.find(std::string(path));
  if (found == inventory.documents.end() || whole_copy_recorded(report, path)) return;
  const InventoryContributor* base = nullptr;
  const InventoryContributor* loaded = nullptr;
  std::vector<const InventoryContributor*> others;
  for (const auto& c : found->second) {
    // Skipped before the other tests, so an entry flagged as merge base can fill none of the three
    // roles, whatever its other flags say.
    if (c.is_merge_base) continue;
    // The base game flag is tested before the mod's name. Among the others, a mod listed twice
    // keeps its first entry, so its losses are not reported twice. The pointers refer into the
    // inventory's own list, which is const here and outlives them.
    if (c.is_base_game) base = &c;
    else if (c.contributor == loaded_mod) loaded = &c;
    else if (std::ranges::none_of(others, [&](const auto* o) { return o->contributor == c.contributor; }))
      others.push_back(&c);
  }
  if (loaded == nullptr || others.empty()) return;
  // A script path the base game lacks is listed with the others of its kind once the run is done,
  // at the module file that holds its definitions where there is one.
  if (base == nullptr && is_script(path)) return;

  Losses losses;
  // A script whose copies read is told by definition; one that does not read, by its bytes.
  const bool by_definition = is_script(path) && readable(inventory, *loaded) &&
                             std::ranges::all_of(others, [&](const auto* mod) { return readable(inventory, *mod); });
  if (by_definition) {
    // The base game's copy takes no part in choosing this branch: it needs a syntax tree for the
    // loaded copy and for those of all the other mods. One copy without a tree sends the whole
    // path to the byte comparison below.
    losses.leaves = unloaded_definition_leaves(inventory, path, loaded_mod, versions);
    if (!losses.leaves.empty())
      losses.clauses.push_back(fmt::format("not these definitions of the others: {}", unloaded_definitions_text(losses.leaves)));
  } else {
    const auto loaded_bytes = bytes_of(*loaded);
    if (!loaded_bytes) return;
    // A base file that cannot be read is treated like a missing one: no copy is then skipped for
    // being equal to it, and the table comparison runs without a base.
    const auto base_bytes = base != nullptr ? bytes_of(*base) : std::nullopt;
    for (const InventoryContributor* mod : others) {
      const auto mine = bytes_of(*mod);
      // A copy equal to the loaded one, or to the base game's, changes nothing that is lost.
      if (!mine || *mine == *loaded_bytes || (base_bytes && *mine == *base_bytes)) continue;
      // Equality was settled on the raw bytes above, so decoding is done just for a table that
      // differs, because the row comparison works on decoded text.
      if (is_table(path)) {
        std::optional<std::string> base_text;
        if (base_bytes) base_text = decoded(*base_bytes);
        add_table_losses(path, base_text, decoded(*loaded_bytes), *mod, decoded(*mine), versions, losses);
        continue;
      }
      losses.clauses.push_back(fmt::format("{}'s copy does not load", mod->contributor));
      // The leaf is keyed by the file name alone: "gfx/flags/ABC.tga" gives "ABC.tga". For a path
      // without a slash, rfind returns npos and adding 1 wraps to 0, so the whole path is kept.
      losses.leaves.push_back(loss_leaf(std::string(path.substr(path.rfind('/') + 1)), *mod, versions));
    }
  }
  // Testing the leaves is enough, since each branch that adds a clause also adds a leaf. Past this
  // point the reason below has at least one clause to join.
  if (losses.leaves.empty()) return;
  report.conflict_resolutions.push_back(
      {.path = std::string(path),
       .reason = fmt::format("several mods change {}, a file the merge takes whole: the game loads {}'s copy, as in "
                             "the playset; {}",
                             path, loaded_mod, fmt::join(losses.clauses, "; ")),
       .deferred_reason = model::merge::DeferredUnitReason::Information,
       .kind = std::nullopt,
       .leaf_conflicts = std::move(losses.leaves),
       .fallbacks = {{std::string(), std::string(loaded_mod)}}});
}

}  // namespace kelm::merge::output::materialize

/*
 * Reports localisation that the schema's rules require of definitions in mod files but that the
 * semantic index does not define. files_to_read picks the file copies, a parallel pass checks the
 * syntax tree of each against the known keys, and a final pass on one thread merges the results.
 * That last pass also removes findings the caller already has in `reported`, so the caller must
 * run the other missing-localisation rule first and hand its findings in.
 */
#include "kelm/check/required_localisation.h"


#include <string>
#include <unordered_set>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "kelm/game/eu4/analysis/rule_findings.h"
#include "kelm/game/eu4/editor/schema/editor_schema.h"

namespace kelm::check {
namespace {

using game::eu4::editor::schema::EditorSchema;
using input::resolve::InventoryContributor;
using model::analysis::Finding;

// The file the game reads at each path that the rules require localisation of, when a mod ships it.
std::vector<const InventoryContributor*> files_to_read(const input::resolve::InputInventory& inventory,
                                                       const game::schema::query::CwtQuery& query,
                                                       const game::eu4::analysis::ReplacedFiles& replaced) {
  // The pointers lead into inventory.documents, so the inventory must outlive the list and stay
  // unchanged while it is used.
  std::vector<const InventoryContributor*> out;
  for (const auto& [path, contributors] : inventory.documents) {
    const auto game_path = model::game_path::GamePath::parse(path);
    if (!game_path || !game::eu4::editor::schema::requires_localisation(query, *game_path)) continue;
    // Base-game and merge-base copies are left out because a finding should concern a file that a
    // mod ships; copies listed in `replaced` are skipped too.
    for (const InventoryContributor& entry : contributors)
      if (!entry.is_base_game && !entry.is_merge_base && !replaced.contains(entry.contributor, entry.path))
        out.push_back(&entry);
  }
  return out;
}

Finding finding_of(const InventoryContributor& file, const game::eu4::editor::schema::EditorDiagnostic& diagnostic) {
  return game::eu4::analysis::make_rule_finding(
      "missing-localisation", diagnostic.message,
      {file.contributor, file.path, diagnostic.range.start.line + 1ULL, diagnostic.range.start.character + 1ULL},
      "required of the definition by the rules", model::analysis::FindingChannel::Advisory,
      model::analysis::Severity::Warning, 0.68F);
}

// A key is reported once a line: the field rule points at the field, these rules at its value or
// the definition's name, and the editor lists the key once where both name one token.
std::string site_key(const Finding& f) {
  // The column is left out on purpose of the match: two findings with the same message on one line
  // are equal even when they point at different tokens. The unit separator \x1f keeps neighbouring
  // fields from running together.
  return fmt::format("{}\x1f{}\x1f{}\x1f{}", f.mod_id.value_or(""), f.path.value_or(""), f.line.value_or(0), f.message);
}

}  // namespace

std::vector<Finding> required_localisation_findings(const input::resolve::InputInventory& inventory,
                                                    const model::semantic::SemanticIndex& index,
                                                    const game::eu4::analysis::ReplacedFiles& replaced,
                                                    std::span<const Finding> reported) {
  const auto schema = EditorSchema::active();
  // Without an active schema there are no rules to require anything, so the result is empty.
  if (!schema) return {};
  const auto files = files_to_read(inventory, schema->query(), replaced);
  // Built once before the parallel loop; the tasks share it and the schema.
  const game::eu4::editor::schema::KnownLocalisationKeys known(index.localisation_definitions);
  // One slot per file lets the tasks write without a lock and keeps the findings in inventory
  // order, whichever task ends first.
  std::vector<std::vector<Finding>> per_file(files.size());
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    const InventoryContributor& file = *files[i];
    const auto tree = inventory.semantic_snapshot_inputs.verified_ast(input::resolve::contributor_file(file));
    const auto game_path = model::game_path::GamePath::parse(file.path);
    // A file without a usable syntax tree gives no findings here.
    if (!tree || !*tree || !game_path) return;
    const auto& statements = (*tree)->ast.statements;
    for (const auto& diagnostic :
         game::eu4::editor::schema::localisation_diagnostics(schema->query(), *game_path, statements, known))
      per_file[i].push_back(finding_of(file, diagnostic));
  });
  // Seeded with the reported findings of the same rule, then extended with each new one, so a
  // single insert test drops both repeats of earlier findings and repeats among the new ones.
  std::unordered_set<std::string> seen;
  for (const Finding& f : reported)
    if (f.rule_id == "missing-localisation") seen.insert(site_key(f));
  std::vector<Finding> out;
  for (auto& findings : per_file)
    for (Finding& finding : findings)
      if (seen.insert(site_key(finding)).second) out.push_back(std::move(finding));
  return out;
}

}  // namespace kelm::check

#include "game/eu4/script/build_semantic_index.h"

#include <tbb/parallel_for.h>

#include <vector>

#include "game/eu4/base/builtin/builtin_catalog.h"
#include "game/eu4/script/index/province_group_names.h"
#include "game/eu4/script/index/scope_inference.h"
#include "game/eu4/script/reference/registered_contracts.h"
#include "game/eu4/script/walker/statement_walker.h"

namespace kelm::game::eu4::script {

namespace {

using model::semantic::SemanticIndex;
using model::semantic::SymbolDefinition;
using model::semantic::SymbolKind;

// Only scripted effects take parameters by contract; a contract the walker found stays.
void attach_param_contracts(SemanticIndex& index) {
  for (SymbolDefinition& def : index.symbol_definitions) {
    if (def.kind != SymbolKind::ScriptedEffect) {
      def.param_contract.reset();
    } else if (!def.param_contract) {
      def.param_contract = reference::registered_param_contract(def.name);
    }
  }
}

// Gives back the spare capacity the walk left in a file's lists: they are held until every file
// is walked and then once more while they are joined, so their slack counts twice at the peak.
void shrink_lists(SemanticIndex& index) {
  index.documents.shrink_to_fit();
  index.scopes.shrink_to_fit();
  index.symbol_definitions.shrink_to_fit();
  index.symbol_references.shrink_to_fit();
  index.alias_usages.shrink_to_fit();
  index.key_usages.shrink_to_fit();
  index.scalar_assignments.shrink_to_fit();
  index.localisation_definitions.shrink_to_fit();
  index.localisation_duplicates.shrink_to_fit();
  index.ui_definitions.shrink_to_fit();
  index.resource_references.shrink_to_fit();
  index.json_properties.shrink_to_fit();
  index.csv_rows.shrink_to_fit();
  index.parse_issues.shrink_to_fit();
}

// Walks every file on the pool and joins the results in file order; `after_walk(i)` runs in
// the task of file i once it is walked.
template <typename AfterWalk>
SemanticIndex build_from_files(std::span<const ParsedScriptFile> files, AfterWalk after_walk) {
  base::builtin::ensure_base_scopes();
  const walker::ProvinceGroupNames group_names = index::collect_province_group_names(files);
  const walker::SchemaQuery* schema = walker::embedded_schema_query();

  std::vector<SemanticIndex> per_file(files.size());
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    per_file[i] = walker::index_script_file(files[i], group_names, schema);
    after_walk(i);
    shrink_lists(per_file[i]);
  });
  SemanticIndex index;
  index.append_all(per_file);

  index::infer_definition_scopes(index);
  index::propagate_from_and_root(index);
  attach_param_contracts(index);
  return index;
}

}  // namespace

SemanticIndex build_semantic_index(std::span<const ParsedScriptFile> files) {
  return build_from_files(files, [](std::size_t) {});
}

SemanticIndex build_semantic_index(std::vector<ParsedScriptFile>&& files) {
  std::vector<ParsedScriptFile> taken = std::move(files);
  return build_from_files(taken, [&](std::size_t i) { taken[i] = ParsedScriptFile{}; });
}

}  // namespace kelm::game::eu4::script

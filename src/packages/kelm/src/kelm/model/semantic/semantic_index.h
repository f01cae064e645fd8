#pragma once
// The analysed content of a set of game or mod files: documents, the tree of scopes that script
// blocks open, symbol definitions and references, key and alias usages, scalar assignments, the
// definitions of localisation, GUI, JSON and CSV files, resource references and parse issues.
//
// One index is built per file; per-file indexes are joined with `SemanticIndex::append` in file
// order. Scope ids are positions in `scopes`: the scope at position i has id i, before and after
// any sequence of appends, so a record's `scope_id` indexes `scopes` directly.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelm/model/scope/scope_set.h"
#include "kelm/model/scope/scope_type.h"
#include "kelm/model/semantic/document_family.h"
#include "kelm/model/semantic/param_contract.h"
#include "kelm/model/semantic/parse_issue.h"
#include "kelm/model/semantic/scope_aliases.h"
#include "kelm/model/semantic/symbol_kind.h"

namespace kelm::model::semantic {

using ScopeId = std::uint64_t;
using scope::MaybeScope;
using scope::ScopeSet;

// Positions (`line`, `column`) count from 1; `path` is the game-relative path text of the file;
// `mod_id` names the mod (or the base game) the file belongs to. Both are shared texts: the
// records of one file hold one copy of each. Keys, names and scalar values are shared texts too:
// millions of records repeat a few thousand words, and an 8-byte handle to a shared block is a
// third of a string's size before its own heap copy.

struct DocumentRecord {
  Text mod_id;
  Text path;
  bool parse_ok = true;  // no issue of the file is without both repair and isolation
  DocumentFamily family = DocumentFamily::Clausewitz;

  friend bool operator==(const DocumentRecord&, const DocumentRecord&) = default;
};

struct LocalisationDefinition {
  Text key;
  Text mod_id;
  Text path;
  std::uint64_t line = 1;
  std::uint64_t column = 1;

  friend bool operator==(const LocalisationDefinition&, const LocalisationDefinition&) = default;
};

// A key repeated within one language section of a localisation file.
struct LocalisationDuplicate {
  Text key;
  Text mod_id;
  Text path;
  std::uint64_t previous_line = 1;  // where the key was last seen in the section
  std::uint64_t line = 1;           // the repeat

  friend bool operator==(const LocalisationDuplicate&, const LocalisationDuplicate&) = default;
};

struct CsvRow {
  Text key;  // first non-blank field, else "row_{line}"
  Text mod_id;
  Text path;
  std::uint64_t line = 1;
  std::uint64_t column = 1;

  friend bool operator==(const CsvRow&, const CsvRow&) = default;
};

struct JsonProperty {
  Text key;  // path from the root, "$.a[0].b"
  Text mod_id;
  Text path;
  std::uint64_t line = 1;
  std::uint64_t column = 1;

  friend bool operator==(const JsonProperty&, const JsonProperty&) = default;
};

// The kind of context a scope is. 2 is never produced; 9 ("no kind decided") exists only inside
// computations and is never stored.
enum class ScopeKind : std::uint8_t {
  File = 0,
  Event = 1,
  EffectBody = 3,
  Trigger = 4,
  Effect = 5,
  Iterator = 6,
  ScopeChange = 7,
  Block = 8,
};

struct ScopeNode {
  ScopeId id = 0;  // own position in `scopes`
  ScopeKind kind = ScopeKind::Block;
  std::optional<ScopeId> parent;  // absent only for a file's root; always smaller than `id`
  MaybeScope this_scope;          // what THIS denotes inside the node
  ScopeAliases aliases;  // THIS, ROOT, FROM, PREV; ascending byte order
  Text mod_id;
  Text path;
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  Text key;  // the key that opened the scope; empty for a root or an unkeyed block

  friend bool operator==(const ScopeNode&, const ScopeNode&) = default;
};

struct SymbolDefinition {
  SymbolKind kind = SymbolKind::ScriptedEffect;
  std::string id;  // "eu4::{module}::{name}", or an event's id
  std::string module;
  std::string name;
  Text mod_id;
  Text path;
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  ScopeId scope_id = 0;  // the body scope
  MaybeScope this_scope;
  MaybeScope inferred_this;
  ScopeSet inferred_scopes;
  ScopeSet from_scopes;
  ScopeSet root_scopes;
  std::vector<std::string> parameters;           // sorted, distinct when created
  std::vector<std::string> optional_parameters;  // sorted, distinct
  std::optional<ParamContract> param_contract;
  std::vector<std::string> block_parameters;  // sorted, distinct

  friend bool operator==(const SymbolDefinition&, const SymbolDefinition&) = default;
};

struct SymbolReference {
  SymbolKind kind = SymbolKind::ScriptedEffect;  // what the name is looked up as
  std::string name;
  std::string module;
  Text mod_id;
  Text path;
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  ScopeId scope_id = 0;
  std::vector<std::string> argument_names;                      // sorted, de-duplicated
  std::vector<std::pair<std::string, std::string>> arguments;  // scalar arguments, sorted

  friend bool operator==(const SymbolReference&, const SymbolReference&) = default;
};

struct AliasUsage {
  Text alias;  // ROOT, FROM, THIS or PREV
  Text mod_id;
  Text path;
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  ScopeId scope_id = 0;

  friend bool operator==(const AliasUsage&, const AliasUsage&) = default;
};

struct KeyUsage {
  Text key;
  Text mod_id;
  Text path;
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  ScopeId scope_id = 0;   // the scope holding the assignment
  MaybeScope this_scope;  // that scope's THIS; Unknown when the id is not in the list

  friend bool operator==(const KeyUsage&, const KeyUsage&) = default;
};

struct ScalarAssignment {
  Text key;
  Text value;  // the scalar as text: strings without quotes, booleans as yes/no
  Text mod_id;
  Text path;
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  ScopeId scope_id = 0;

  friend bool operator==(const ScalarAssignment&, const ScalarAssignment&) = default;
};

struct UiDefinition {
  Text name;
  Text mod_id;
  Text path;
  std::uint64_t line = 1;
  std::uint64_t column = 1;

  friend bool operator==(const UiDefinition&, const UiDefinition&) = default;
};

struct ResourceReference {
  Text kind;   // e.g. "texturefile", "culture_reference"
  Text value;  // the referenced name or file
  Text mod_id;
  Text path;
  std::uint64_t line = 1;
  std::uint64_t column = 1;

  friend bool operator==(const ResourceReference&, const ResourceReference&) = default;
};

struct SemanticIndex {
  std::vector<DocumentRecord> documents;
  std::vector<ScopeNode> scopes;
  std::vector<SymbolDefinition> symbol_definitions;
  std::vector<SymbolReference> symbol_references;
  std::vector<AliasUsage> alias_usages;
  std::vector<KeyUsage> key_usages;
  std::vector<ScalarAssignment> scalar_assignments;
  std::vector<LocalisationDefinition> localisation_definitions;
  std::vector<LocalisationDuplicate> localisation_duplicates;
  std::vector<UiDefinition> ui_definitions;
  std::vector<ResourceReference> resource_references;
  std::vector<JsonProperty> json_properties;
  std::vector<CsvRow> csv_rows;
  std::vector<ParseIssue> parse_issues;

  // Moves every record of `other` to the end of the matching list, shifting `other`'s scope ids
  // (scope ids and parents, and the scope_id of definitions, references, alias and key usages
  // and scalar assignments) by the number of scopes held before. Nothing is copied, sorted or
  // de-duplicated.
  void append(SemanticIndex&& other);

  // The same as appending every index of `parts` in order, with one allocation per list and the
  // lists filled in parallel. Leaves `parts` empty.
  void append_all(std::vector<SemanticIndex>& parts);

  // Empties every list. The records of long lists are freed in parallel pieces: an index of a
  // whole playset holds millions, and freeing them one by one takes longer than most checks.
  void clear();

  friend bool operator==(const SemanticIndex&, const SemanticIndex&) = default;
};

}  // namespace kelm::model::semantic

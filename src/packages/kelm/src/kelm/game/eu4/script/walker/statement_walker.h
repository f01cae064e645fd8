#pragma once
// The statement walker: turns one parsed script file into a semantic index of its own (its
// document record, parse issues, scope tree, definitions, references, key and alias usages,
// scalar assignments, GUI definitions and resource references).
//
// Records are appended in traversal order, depth first, statements in file order; for one
// assignment its key usage, scalar assignment, GUI records, extractor records, alias usages
// and references come before anything recorded inside its block. The per-file index is
// therefore the same on every run.
//
// The walk is recursive over the tree. Parsed trees are never deeper than the parser's nesting
// cap, and the walk stops descending at the same depth, so a deep tree built elsewhere cannot
// overflow a pool thread's stack.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/eu4/script/walker/schema_seam.h"
#include "kelm/game/eu4/script/walker/walk_context.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::script::walker {

using model::semantic::ScopeId;
using AliasMap = model::semantic::ScopeAliases;

// Deepest block level the walk enters; blocks below it are recorded as scopes but not walked.
inline constexpr std::size_t kMaxWalkDepth = parser::kMaxNestingDepth;

// The per-file job: one file's index, with the run's province group names and the optional
// schema query.
model::semantic::SemanticIndex index_script_file(const ParsedScriptFile& file, const ProvinceGroupNames& geographic_names,
                                                 const SchemaQuery* schema);

// Records everything for `statements`, standing in `scope`, and recurses into their blocks.
// `param_target` is the position in `symbol_definitions` of the scripted effect whose body is
// walked; `namespace_text` the last "namespace" value seen by the enclosing levels.
void walk_statements(std::span<const parser::AstStatement> statements, model::semantic::SemanticIndex& index,
                     ScopeId scope, WalkContext& context, std::optional<std::size_t> param_target,
                     std::optional<std::string> namespace_text, std::size_t depth = 0);

// Appends a scope node with the context's mod and path (column 1) and returns its id, the
// length of `scopes` before the push.
ScopeId push_scope(model::semantic::SemanticIndex& index, std::optional<ScopeId> parent, std::string_view key,
                   AliasMap aliases, std::uint64_t line, model::scope::MaybeScope this_scope,
                   model::semantic::ScopeKind kind, const WalkContext& context);

// 1 to 128 bytes, each an ASCII letter, digit, "-", ".", ":" or "_".
bool is_valid_gui_name(std::string_view name);

// Rule P: adds the "$name$" parameters of `value` (of every scalar inside a block) that
// definition `target` does not list yet to its `parameters`.
void collect_parameters(model::semantic::SemanticIndex& index, std::size_t target, const parser::AstValue& value,
                        std::size_t depth = 0);

}  // namespace kelm::game::eu4::script::walker

#pragma once
// Binding of a place in a script document to the rule pack: the document's root type, the rule
// a key path leads to, the active subtypes of its definition and the candidate rules of a key.
//
// A key path is the list of assignment keys from the top of the document down to a statement.
// Every function is pure over borrowed data; a KeyPathBinder remembers the bindings it made.

#include "kelm/game/eu4/editor/schema/interpret/aliases.h"
#include "kelm/game/eu4/editor/schema/type_instance_index.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/schema/query/cwt_query.h"
#include "kelm/model/game_path/game_path.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelm::game::eu4::editor::schema::interpret {

using game::schema::query::CompiledRoot;
using game::schema::query::FieldMatch;
using game::schema::query::RuleContext;
using model::game_path::GamePath;
using script::parser::AstStatement;

using KeyPath = std::span<const std::string>;
using Statements = std::span<const AstStatement>;

const CompiledRoot* bind_root_for_key_path(const CwtQuery& query, GamePath path, KeyPath keys);
// A root named by the type key of a one-key path, when exactly one root of the path fits it.
RuleContext root_by_type_key(const CwtQuery& query, GamePath path, KeyPath keys);

// What a cursor binds in: the top-level statement `around` it, or every statement when there is
// none or the path's root type is one definition per file.
Statements binding_container(const CwtQuery& query, GamePath path, Statements statements,
                             std::optional<std::size_t> around);

// The document's statements are read for the subtypes of definitions on the way; callers that
// have none pass an empty list and get the subtypes the keys alone decide.
RuleContext bind_document_path(const CwtQuery& query, const TypeInstanceIndex* index, GamePath path,
                               Statements statements, KeyPath keys);
SubtypeNames active_subtypes(const CwtQuery& query, GamePath path, Statements statements, KeyPath keys);
// Adds the root's subtypes that a definition activates: by its key (none when the key path does
// not reach it) and by the conditions its block meets.
void add_definition_subtypes(const CwtQuery& query, const CompiledRoot& root,
                             std::optional<std::string_view> definition_key, Statements block, SubtypeNames& out);
bool condition_field_satisfied(Statements block, const CwtQuery& query, const CompiledRuleField& condition);

std::vector<FieldMatch> bind_field(const CwtQuery& query, const TypeInstanceIndex* index, const RuleContext& binding,
                                   std::string_view key, const SubtypeNames& active);
std::vector<const CompiledRuleField*> binding_fields(const RuleContext& binding);

// The match a walk follows: the first whose rule is a block, else the first.
const FieldMatch* preferred_match(std::span<const FieldMatch> matches);

// The bindings and subtypes of every prefix of one key path, each computed once. A walk that
// moves through a document follows its key path with the binder, so that each prefix is bound
// once per definition rather than once per block beneath it.
class KeyPathBinder {
 public:
  KeyPathBinder(const CwtQuery& query, const TypeInstanceIndex* index, GamePath path, Statements statements,
                KeyPath keys);
  // Moves to another key path of the document: what the shared prefix bound stays, unless the
  // statements whose subtypes count are others.
  void follow(Statements statements, KeyPath keys);
  // The binding of the first n keys.
  const RuleContext& binding(std::size_t n);
  const SubtypeNames& subtypes(std::size_t n);
  // What the scope tracker carries into the level of the first n keys, dropped with that
  // prefix's binding.
  std::optional<std::vector<std::string>>& scopes_entering(std::size_t n) { return scopes_[n]; }
  KeyPath keys() const { return keys_; }

 private:
  // The start a bound prefix was walked from, and the root it was bound under.
  struct Origin {
    const CompiledRoot* root = nullptr;
    std::size_t start = 0;
  };

  RuleContext compute_binding(std::size_t n);
  std::optional<RuleContext> start_binding(const CompiledRoot* root, std::size_t k);
  std::optional<RuleContext> walk(RuleContext start, std::size_t from, std::size_t to);

  const CwtQuery& query_;
  const TypeInstanceIndex* index_;
  GamePath path_;
  Statements statements_;
  std::vector<std::string> keys_;
  std::vector<std::optional<RuleContext>> bindings_;
  std::vector<std::optional<Origin>> origins_;
  std::vector<std::optional<SubtypeNames>> subtypes_;
  std::vector<std::optional<std::vector<std::string>>> scopes_;
};

}  // namespace kelm::game::eu4::editor::schema::interpret

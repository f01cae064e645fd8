/*
 * Walks a parsed script depth first and records the literal names that stand where the rules give
 * a culture or culture-group role. Two records of the position are kept in step, the key chain and
 * the rule bindings: entering a block pushes its key on both and leaving pops both, so a role is
 * judged at the depth where the name stands. The whole-file function starts with an empty chain,
 * while the one for a statement list first replays the chain it is given into fresh bindings.
 */
#include "kelm/game/eu4/cultures/culture_references.h"

#include "kelm/game/eu4/cultures/culture_hierarchy.h"
#include "kelm/game/eu4/cultures/culture_mapping.h"
#include "kelm/game/eu4/cwt/rule_pack.h"

namespace kelm::game::eu4::cultures {
namespace {

using script::parser::AstStatement;

// Letters, digits and underscores with a letter: the shape of every literal culture name.
bool has_culture_identifier_shape(std::string_view text) {
  // Stays false for an empty text or one made of digits and underscores alone, so `1444` is no
  // name while `a_1` is.
  bool letter = false;
  for (const char c : text) {
    const bool is_letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!is_letter && !(c >= '0' && c <= '9') && c != '_') return false;
    letter |= is_letter;
  }
  return letter;
}

struct ReferenceWalk {
  CultureContextWalk& bindings;
  model::game_path::GamePath path;
  model::game_path::GamePathBuf owned_path;
  std::vector<std::string>& chain;
  CultureReferences& out;

  void add(std::vector<CultureReference>& list, std::string_view name, const script::parser::SpanRange& span) const {
    list.push_back(CultureReference{std::string(name), owned_path, span});
  }

  void statements(std::span<const AstStatement> list) {
    for (const AstStatement& statement : list)
      if (statement.is_assignment()) assignment(statement);
  }

  // Which roles of the assignment can matter: a key's only where the rules have culture-typed
  // keys, a scalar's only for a word that could be a culture's name.
  CultureFieldRoles roles_of(const AstStatement& statement) {
    const std::string_view key = statement.key();
    const auto& value = statement.value();
    // A prefilter that saves the `classify` call when neither role could be used. It is looser
    // than the literal test, which `assignment` still applies before it records anything.
    const bool key_matters = has_culture_identifier_shape(key) && bindings.culture_keys_possible();
    const bool value_matters = value.is_scalar() &&
                               (value.scalar().is_identifier() || value.scalar().is_string()) &&
                               has_culture_identifier_shape(value.scalar().text());
    return key_matters || value_matters ? bindings.classify(key) : CultureFieldRoles{};
  }

  void assignment(const AstStatement& statement) {
    const std::string_view key = statement.key();
    const CultureFieldRoles roles = roles_of(statement);
    // `chain` still ends at the enclosing block here, as the reform test needs; the key itself is
    // pushed only further down. The test holds even where `roles_of` came back empty.
    const bool group_key = roles.key_is_culture_group || is_reform_assimilation_key(path, chain);
    if ((group_key || roles.key_is_culture) && is_literal_culture_identifier(key)) {
      // A key can carry both roles and then goes into both lists.
      if (group_key) add(out.groups, key, statement.key_span());
      if (roles.key_is_culture) add(out.cultures, key, statement.key_span());
    }
    const script::parser::AstValue& value = statement.value();
    if (value.is_block()) {
      chain.emplace_back(key);
      bindings.enter(key);
      statements(value.items());
      bindings.leave();
      chain.pop_back();
      return;
    }
    const script::parser::ScalarValue& scalar = value.scalar();
    if (!scalar.is_identifier() && !scalar.is_string()) return;
    if (!roles.value_is_culture && !roles.value_is_culture_group) return;
    if (!is_literal_culture_identifier(scalar.text())) return;
    if (roles.value_is_culture) add(out.cultures, scalar.text(), value.span());
    if (roles.value_is_culture_group) add(out.groups, scalar.text(), value.span());
  }
};

}  // namespace

bool is_reform_assimilation_key(model::game_path::GamePath path, std::span<const std::string> chain) {
  // With `chain` = {`some_reform`, `assimilation_cultures`} the key passes; one block deeper the
  // chain has three entries and it fails.
  if (chain.size() != 2 || chain[1] != "assimilation_cultures") return false;
  const auto components = path.components();
  // Two folders and at least a file name, hence three components.
  return components.size() >= 3 && components[0] == "common" && components[1] == "government_reforms";
}

void collect_culture_references(std::span<const AstStatement> statements, model::game_path::GamePath path,
                                std::vector<std::string>& chain, CultureReferences& references) {
  CultureContextWalk bindings(cwt::cwt_query(), path);
  // Without this replay the bindings would stand at the top of the file while `chain` is already
  // deeper, and `classify` would answer for the wrong block.
  for (const std::string& key : chain) bindings.enter(key);
  ReferenceWalk walk{bindings, path, path.to_owned(), chain, references};
  walk.statements(statements);
}

CultureReferences culture_file_references(const script::parser::AstFile& file, std::string_view path) {
  CultureReferences references;
  const auto game_path = model::game_path::GamePath::parse(path);
  if (!game_path || is_culture_document_path(*game_path)) return references;
  std::vector<std::string> chain;
  collect_culture_references(file.statements, *game_path, chain, references);
  return references;
}

}  // namespace kelm::game::eu4::cultures

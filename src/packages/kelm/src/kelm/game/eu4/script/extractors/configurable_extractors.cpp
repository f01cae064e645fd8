/*
 * Implements the extractors whose behaviour comes from key lists and rules given at construction.
 * Each call looks at one key with its value and records (kind, name) pairs at the given position;
 * nothing is kept in the extractor between calls. Input that matches no list or rule records
 * nothing.
 */
#include "kelm/game/eu4/script/extractors/configurable_extractors.h"

#include <algorithm>
#include <string>

#include "kelm/game/eu4/script/extractors/block_helpers.h"

namespace kelm::game::eu4::script::extractors {
namespace {

// Linear and case-sensitive search, meant for the short constant lists; an empty list matches
// nothing.
bool contains(std::span<const std::string_view> keys, std::string_view key) { return std::ranges::find(keys, key) != keys.end(); }

}  // namespace

void NamedDefinitionTable::extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key,
                                   parser::Span position, const parser::AstValue& value) const {
  if (is_top_level(index, scope) && value.is_block() && !is_reserved_key(key)) {
    record_resource_reference(index, context, position, kind_, key);
  } else if (value.is_scalar() && contains(scalar_keys_, key)) {
    record_resource_reference(index, context, position, key, value.scalar().as_text());
  }
  // Stands apart from the branches above, so one top-level block can be recorded as a definition
  // and also have its items recorded. A scalar value yields no items here.
  if (contains(list_keys_, key)) {
    for (const std::string& text : scalar_item_texts(value)) record_resource_reference(index, context, position, key, text);
  }
}

void ScalarRefExtractor::extract(SemanticIndex& index, ScopeId, WalkContext& context, std::string_view key,
                                 parser::Span position, const parser::AstValue& value) const {
  if (value.is_scalar() && contains(keys_, key)) {
    record_resource_reference(index, context, position, key, value.scalar().as_text());
  }
}

void ScalarBlockRefExtractor::extract(SemanticIndex& index, ScopeId, WalkContext& context, std::string_view key,
                                      parser::Span position, const parser::AstValue& value) const {
  if (value.is_scalar() && contains(scalar_keys_, key)) {
    record_resource_reference(index, context, position, key, value.scalar().as_text());
  }
  // Looks the key up in the first half of each pair and records under the second half. If a block
  // key were listed twice, only its first pair would count.
  const auto kind = std::ranges::find(block_kinds_, key, &BlockKind::first);
  if (kind != block_kinds_.end()) {
    for (const std::string& text : scalar_item_texts(value)) record_resource_reference(index, context, position, kind->second, text);
  }
}

void TopLevelNamedBlockExtractor::extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key,
                                          parser::Span position, const parser::AstValue& value) const {
  if (is_top_level(index, scope) && value.is_block() && !is_reserved_key(key)) {
    // Every rule adds one record for the same block. For key "abc", a Key rule gives "abc", a
    // Prefix rule with "desc_" gives "desc_abc" and a Suffix rule with "_desc" gives "abc_desc".
    for (const NameRule& rule : name_rules_) {
      std::string name;
      switch (rule.form) {
        case NameRule::Form::Key: name = key; break;
        case NameRule::Form::Prefix: name = std::string(rule.affix) + std::string(key); break;
        case NameRule::Form::Suffix: name = std::string(key) + std::string(rule.affix); break;
      }
      record_resource_reference(index, context, position, rule.kind, name);
    }
    return;
  }
  if (value.is_scalar() && contains(scalar_keys_, key)) {
    record_resource_reference(index, context, position, key, value.scalar().as_text());
  }
}

}  // namespace kelm::game::eu4::script::extractors

/*
 * Reads simple facts out of parsed script blocks: scalar texts, the values of a key, the keys of
 * child blocks and the keys set to yes. The helpers go through entries_of, which gives no entries
 * for a value that is not a block, so a scalar input leads to an empty result and not to an error.
 * Lists keep the order of the block and its duplicates. Key names are compared exactly, including
 * case.
 */
#include "game/eu4/script/extractors/block_helpers.h"

#include "game/eu4/base/builtin/builtin_catalog.h"

namespace kelm::game::eu4::script::extractors {
namespace {

using parser::AstStatement;
using parser::AstValue;

std::span<const AstStatement> entries_of(const AstValue& value) {
  if (const auto* block = value.as_block()) return block->items;
  return {};
}

bool equals_yes_ignoring_case(std::string_view text) {
  if (text.size() != 3) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(text[0]) == 'y' && lower(text[1]) == 'e' && lower(text[2]) == 's';
}

}  // namespace

std::vector<std::string> scalar_item_texts(const AstValue& value) {
  std::vector<std::string> out;
  for (const AstStatement& entry : entries_of(value)) {
    const AstValue* v = entry.value();
    // Entries without a value are skipped here, and values that are blocks are skipped below;
    // nested blocks are not searched.
    if (v == nullptr) continue;
    if (const auto* scalar = v->as_scalar()) out.push_back(scalar->value.as_text());
  }
  return out;
}

// Accepts both ways of writing a list: `tag = A` followed by `tag = { B C }` gives A, B, C.
std::vector<std::string> values_of_key(const AstValue& value, std::string_view name) {
  std::vector<std::string> out;
  for (const AstStatement& entry : entries_of(value)) {
    const auto* assignment = entry.as_assignment();
    if (assignment == nullptr || assignment->key != name) continue;
    if (const auto* scalar = assignment->value.as_scalar()) {
      out.push_back(scalar->value.as_text());
    } else {
      for (std::string& text : scalar_item_texts(assignment->value)) out.push_back(std::move(text));
    }
  }
  return out;
}

// Every block under the name contributes: `x = { a = 1 }` and `x = { b = { } }` together give a
// and b. The inner values do not matter, and a scalar under the name is ignored.
std::vector<std::string> child_block_keys(const AstValue& value, std::string_view name) {
  std::vector<std::string> out;
  for (const AstStatement& entry : entries_of(value)) {
    const auto* assignment = entry.as_assignment();
    if (assignment == nullptr || assignment->key != name || !assignment->value.is_block()) continue;
    for (const AstStatement& inner : entries_of(assignment->value)) {
      if (const auto* a = inner.as_assignment()) out.push_back(a->key);
    }
  }
  return out;
}

std::vector<std::string> yes_keys(const AstValue& value) {
  std::vector<std::string> out;
  for (const AstStatement& entry : entries_of(value)) {
    const auto* assignment = entry.as_assignment();
    if (assignment == nullptr) continue;
    const auto* scalar = assignment->value.as_scalar();
    if (scalar != nullptr && equals_yes_ignoring_case(scalar->value.as_text())) out.push_back(assignment->key);
  }
  return out;
}

std::optional<std::string> first_scalar_of(const AstValue& value, std::string_view name) {
  for (const AstStatement& entry : entries_of(value)) {
    const auto* assignment = entry.as_assignment();
    if (assignment == nullptr || assignment->key != name) continue;
    // A matching key that holds a block does not end the search: `x = { }` followed by `x = 5`
    // gives 5.
    if (const auto* scalar = assignment->value.as_scalar()) return scalar->value.as_text();
  }
  return std::nullopt;
}

std::optional<std::string> nested_scalar(std::span<const AstStatement> entries, std::string_view block_key, std::string_view key) {
  for (const AstStatement& entry : entries) {
    const auto* assignment = entry.as_assignment();
    if (assignment == nullptr || assignment->key != block_key || !assignment->value.is_block()) continue;
    // A block of the right name that lacks the key is passed over and the next one is tried, so `a
    // = { }` followed by `a = { k = 1 }` gives 1.
    if (auto text = first_scalar_of(assignment->value, key)) return text;
  }
  return std::nullopt;
}

bool is_reserved_key(std::string_view key) {
  // These two names are reserved whatever the catalog's sets contain.
  if (key == "from" || key == "condition") return true;
  const auto& catalog = base::builtin::catalog();
  return base::builtin::contains_name(catalog.reserved_keyword_set, key) ||
         base::builtin::contains_name(catalog.contextual_keyword_set, key);
}

}  // namespace kelm::game::eu4::script::extractors

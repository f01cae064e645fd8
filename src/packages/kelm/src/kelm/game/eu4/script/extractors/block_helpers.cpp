/*
 * Flattens parsed blocks into plain strings for the extractors, by scanning a block's statements
 * once in source order. Comments never contribute, and repeated keys or texts are kept as often as
 * they occur. The single-result searches return the first match, or no value when there is none.
 */
#include "kelm/game/eu4/script/extractors/block_helpers.h"

#include "kelm/game/eu4/base/builtin/builtin_catalog.h"

namespace kelm::game::eu4::script::extractors {
namespace {

using parser::AstStatement;
using parser::AstValue;

bool equals_yes_ignoring_case(std::string_view text) {
  if (text.size() != 3) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(text[0]) == 'y' && lower(text[1]) == 'e' && lower(text[2]) == 's';
}

}  // namespace

std::vector<std::string> scalar_item_texts(const AstValue& value) {
  std::vector<std::string> out;
  for (const AstStatement& entry : value.items()) {
    // Of an assignment only the value is taken: { a b = c d = { e } } gives "a" and "c", since the
    // nested block is not entered.
    if (!entry.is_comment() && entry.value().is_scalar()) out.push_back(entry.value().scalar().as_text());
  }
  return out;
}

std::vector<std::string> values_of_key(const AstValue& value, std::string_view name) {
  std::vector<std::string> out;
  for (const AstStatement& entry : value.items()) {
    // Keys are compared exactly, case included. With name "k", the entries k = x and k = { y z }
    // give "x", "y", "z".
    if (!entry.is_assignment() || entry.key() != name) continue;
    if (entry.value().is_scalar()) {
      out.push_back(entry.value().scalar().as_text());
    } else {
      for (std::string& text : scalar_item_texts(entry.value())) out.push_back(std::move(text));
    }
  }
  return out;
}

std::vector<std::string> child_block_keys(const AstValue& value, std::string_view name) {
  std::vector<std::string> out;
  for (const AstStatement& entry : value.items()) {
    if (!entry.is_assignment() || entry.key() != name || !entry.value().is_block()) continue;
    for (const AstStatement& inner : entry.value().items())
      if (inner.is_assignment()) out.emplace_back(inner.key());
  }
  return out;
}

std::vector<std::string> yes_keys(const AstValue& value) {
  std::vector<std::string> out;
  for (const AstStatement& entry : value.items()) {
    if (!entry.is_assignment() || !entry.value().is_scalar()) continue;
    if (equals_yes_ignoring_case(entry.value().scalar().text_view())) out.emplace_back(entry.key());
  }
  return out;
}

std::optional<std::string> first_scalar_of(const AstValue& value, std::string_view name) {
  for (const AstStatement& entry : value.items()) {
    // A block under the same name does not end the search: in { k = { a } k = b } the result is
    // "b".
    if (entry.is_assignment() && entry.key() == name && entry.value().is_scalar())
      return entry.value().scalar().as_text();
  }
  return std::nullopt;
}

std::optional<std::string> nested_scalar(std::span<const AstStatement> entries, std::string_view block_key, std::string_view key) {
  for (const AstStatement& entry : entries) {
    if (!entry.is_assignment() || entry.key() != block_key || !entry.value().is_block()) continue;
    // A matching block without the scalar is passed over, so a later block with the same key can
    // still supply the text.
    if (auto text = first_scalar_of(entry.value(), key)) return text;
  }
  return std::nullopt;
}

bool is_reserved_key(std::string_view key) {
  // These two words are tested in this exact case, before the catalogue is consulted.
  if (key == "from" || key == "condition") return true;
  const auto& catalog = base::builtin::catalog();
  return base::builtin::contains_name(catalog.reserved_keyword_set, key) ||
         base::builtin::contains_name(catalog.contextual_keyword_set, key);
}

}  // namespace kelm::game::eu4::script::extractors

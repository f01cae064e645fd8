/*
 * Rewrites localisation keys, and the customizable-localisation functions their texts call, for
 * one script context given by a Rebinding, keeping a source name where nothing changes. A key's
 * texts are scanned for `$...$` embeddings, which lead back to derive_key, and for brackets, which
 * lead to derive_custom_text and from there to derive_key again through `localisation_key`
 * assignments. The two memo tables break cycles in this recursion and keep one result per label
 * and name. New entries, definitions, errors and kept keys gather in products_, which finish hands
 * over, so it must be the last call.
 */
#include "kelm/game/eu4/derived_localisation/derivation.h"

#include <fmt/format.h>

#include <algorithm>

namespace kelm::game::eu4::derived_localisation {
namespace {

using script::parser::AstStatement;
using script::parser::AstValue;
using script::parser::ScalarValue;

// The four-iterator form of std::equal also compares lengths, so a rebinding that drops or adds a
// trigger counts as a change.
bool same_trigger_statements(std::span<const AstStatement> a, std::span<const AstStatement> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Keeps the key and every source span of the statement and swaps only the block's content.
AstStatement defined_text_with_block(const AstStatement& statement, std::vector<AstStatement> items) {
  return AstStatement::assignment(statement.key(), statement.key_span(),
                                  AstValue::block(std::move(items), statement.value().span()), statement.span());
}

AstStatement defined_text_with_identifier(const AstStatement& statement, std::string_view text) {
  return AstStatement::assignment(statement.key(), statement.key_span(),
                                  AstValue::scalar(ScalarValue::identifier(text), statement.value().span()),
                                  statement.span());
}

}  // namespace

Derivation::Derivation(std::string prefix, std::vector<std::string> languages, const EffectiveLocalisation& localisation,
                       const CustomLocalisation& custom, const TextOverrides& overrides)
    : prefix_(std::move(prefix)),
      languages_(std::move(languages)),
      localisation_(localisation),
      custom_(custom),
      overrides_(overrides) {}

// Yields one pair per language in the order of languages_, so that derive_key can match texts to
// languages by index. An override wins over the playset's text. The views point into languages_
// and the borrowed tables, not into copies.
Derivation::LanguageTexts Derivation::texts_of(std::string_view key) const {
  LanguageTexts out;
  for (const std::string& language : languages_) {
    auto text = overrides_.get(language, key);
    if (!text) text = localisation_.get(language, key);
    out.emplace_back(language, text);
  }
  return out;
}

bool Derivation::defines(std::string_view name) const { return localisation_.defines(name) || overrides_.holds(name); }

// With prefix `p`, label `a` and name `k` this gives `p_a_k`; an empty label gives `p_k` without a
// doubled underscore. parameterized_key builds the same shape by hand, so the two must change
// together.
std::string Derivation::derived_name(std::string_view label, std::string_view name) const {
  return label.empty() ? fmt::format("{}_{}", prefix_, name) : fmt::format("{}_{}_{}", prefix_, label, name);
}

std::string Derivation::derive_key(std::string_view key, const Rebinding& rebinding, bool force) {
  std::pair<std::string, std::string> memo_key{std::string(rebinding.label()), std::string(key)};
  // A key that already has a derived name is reused even when forced, so its entries are not added
  // twice. Only a result equal to the source key, meaning that it was kept, is worked out again
  // under `force`.
  if (const auto known = key_memo_.find(memo_key); known != key_memo_.end())
    if (!force || known->second != key) return known->second;
  // Held while the texts are rewritten, so that a key reached again through `$` or brackets
  // stays as it is instead of recursing.
  key_memo_.insert_or_assign(memo_key, std::string(key));

  const LanguageTexts texts = texts_of(key);
  // A key without text in any configured language is reported and kept. The memo entry set above
  // stays, so an unforced repeat under the same label adds no second error.
  if (std::none_of(texts.begin(), texts.end(), [](const auto& text) { return text.second.has_value(); })) {
    products_.errors.push_back(fmt::format("localisation key `{}` is not defined", key));
    products_.referenced_keys.emplace(key);
    return std::string(key);
  }
  // An overridden key is derived even if the rewriting leaves its text alone, because the
  // override's text differs in origin from what the source key holds in the playset.
  bool changed = force || overrides_.holds(key);
  std::vector<std::optional<std::string>> rewritten;
  for (const auto& [language, text] : texts) {
    // The empty slot keeps `rewritten` aligned with languages_ for the loop that stores the
    // entries.
    if (!text) {
      rewritten.emplace_back();
      continue;
    }
    rewritten.push_back(rewrite_text(*text, rebinding));
    changed = changed || *rewritten.back() != *text;
  }
  if (!changed) {
    products_.referenced_keys.emplace(key);
    return std::string(key);
  }
  // Keys embedded in this text were derived during the rewriting, so their entries come before
  // this key's own.
  std::string derived = derived_name(rebinding.label(), key);
  for (std::size_t i = 0; i < languages_.size(); ++i) {
    if (rewritten[i])
      products_.entries[languages_[i]].emplace_back(derived, std::move(*rewritten[i]));
    else
      products_.errors.push_back(fmt::format("localisation key `{}` has no {} text", key, languages_[i]));
  }
  // Replaces the in-progress entry, so that later references get the derived name.
  key_memo_.insert_or_assign(std::move(memo_key), derived);
  return derived;
}

// Copies plain text through and rewrites what lies between a pair of `$` or between `[` and the
// next `]`. In `a $k$ b` the part `k` goes to rewrite_embedding and both `$` signs are put back
// around the result.
std::string Derivation::rewrite_text(std::string_view text, const Rebinding& rebinding) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = text.find_first_of("$[", at);
    if (open == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    const char opening = text[open];
    const char closing = opening == '$' ? '$' : ']';
    const std::size_t close = text.find(closing, open + 1);
    // An opener without its closer is ordinary text: `at` goes back to it, and the final append
    // copies everything from there unchanged.
    if (close == std::string_view::npos) {
      at = open;
      break;
    }
    const std::string_view inner = text.substr(open + 1, close - open - 1);
    out.push_back(opening);
    out.append(opening == '$' ? rewrite_embedding(inner, rebinding) : rewrite_bracket(inner, rebinding));
    out.push_back(closing);
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

// The scope chain of a bracketed reference: the head may be rebound, and any segment may name a
// customizable-localisation function that is rewritten for the context.
std::string Derivation::rewrite_bracket(std::string_view inner, const Rebinding& rebinding) {
  std::string out;
  std::size_t at = 0;
  bool first = true;
  while (true) {
    const std::size_t dot = inner.find('.', at);
    const std::string_view segment = inner.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    std::optional<std::string> replacement;
    // Only the first segment can be a rebound scope. If the rebinding leaves it alone it is still
    // tried as a function name, like the later segments. A replacement is appended whole and not
    // split at dots again.
    if (first) replacement = rebinding.head(segment);
    if (!replacement) replacement = derive_custom_text(segment, rebinding);
    out.append(replacement ? std::string_view(*replacement) : segment);
    if (dot == std::string_view::npos) break;
    out.push_back('.');
    at = dot + 1;
    first = false;
  }
  return out;
}

// Anything from the first `|` on is carried over untouched: `k|Y` becomes `p_a_k|Y` when `k` is
// derived as `p_a_k`.
std::string Derivation::rewrite_embedding(std::string_view inner, const Rebinding& rebinding) {
  const std::size_t bar = inner.find('|');
  const std::string_view name = inner.substr(0, bar);
  // A name no table knows stays as it is; passing it to derive_key would record an error for it.
  if (!defines(name)) return std::string(inner);
  std::string out = derive_key(name, rebinding, false);
  if (bar != std::string_view::npos) out.append(inner.substr(bar));
  return out;
}

// The result still contains the placeholder: prefix `p`, placeholder `$who$` and key `k` give
// `p_$who$_k`, which becomes `p_a_k` once `a` is substituted.
std::string Derivation::parameterized_key(std::string_view key, std::span<const Rebinding* const> candidates,
                                          std::string_view placeholder) {
  const bool changes = std::any_of(candidates.begin(), candidates.end(),
                                   [&](const Rebinding* candidate) { return derive_key(key, *candidate, false) != key; });
  if (!changes) return std::string(key);
  // The check above stops at the first candidate that changes the text. Forcing all of them gives
  // even an unaffected candidate its own key, without which its substituted name would lead
  // nowhere.
  for (const Rebinding* candidate : candidates) derive_key(key, *candidate, true);
  return placeholder.empty() ? fmt::format("{}_{}", prefix_, key) : fmt::format("{}_{}_{}", prefix_, placeholder, key);
}

std::optional<std::string> Derivation::derive_custom_text(std::string_view name, const Rebinding& rebinding) {
  std::pair<std::string, std::string> memo_key{std::string(rebinding.label()), std::string(name)};
  if (const auto known = text_memo_.find(memo_key); known != text_memo_.end()) return known->second;
  const std::vector<DefinedTextBody>* bodies = custom_.bodies(name);
  if (bodies == nullptr) return std::nullopt;
  // Marks the function as in progress, so a definition that reaches itself through its texts keeps
  // its name there instead of recursing. The entry also remains for the early returns below, so an
  // ambiguous function is reported once per label.
  text_memo_.emplace(memo_key, std::nullopt);
  if (bodies->size() != 1) {
    products_.errors.push_back(fmt::format("customizable localisation `{}` has {} definitions", name, bodies->size()));
    return std::nullopt;
  }
  const DefinedTextBody& body = bodies->front();
  const std::string derived = derived_name(rebinding.label(), name);
  bool changed = false;
  std::vector<AstStatement> rewritten;
  // Only the `text` blocks can set `changed`. The new name is written in any case but does not
  // count, since otherwise every function would appear changed.
  for (const AstStatement& statement : body) {
    if (statement.is_assignment() && statement.key() == "text" && statement.value().is_block())
      rewritten.push_back(rewrite_text_block(statement, rebinding, changed));
    else if (statement.is_assignment() && statement.key() == "name" && statement.value().is_scalar())
      rewritten.push_back(defined_text_with_identifier(statement, derived));
    else
      rewritten.push_back(statement);
  }
  if (!changed || body.empty() || !body.front().is_assignment()) return std::nullopt;
  // The generated block has no source position of its own and borrows that of the body's first
  // statement.
  const auto at = body.front().span();
  products_.definitions.push_back(
      AstStatement::assignment("defined_text", at, AstValue::block(std::move(rewritten), at), at));
  text_memo_.insert_or_assign(std::move(memo_key), derived);
  return derived;
}

// Rewrites the triggers and the localisation key of one `text` block and copies its other
// statements. `changed` is shared by all blocks of a definition, so it is only ever raised here,
// never reset.
AstStatement Derivation::rewrite_text_block(const AstStatement& text, const Rebinding& rebinding, bool& changed) {
  std::vector<AstStatement> items;
  for (const AstStatement& statement : text.value().items()) {
    if (statement.is_assignment() && statement.key() == "trigger" && statement.value().is_block()) {
      std::vector<AstStatement> triggers = rebinding.triggers(statement.value().items());
      changed = changed || !same_trigger_statements(triggers, statement.value().items());
      items.push_back(defined_text_with_block(statement, std::move(triggers)));
    } else if (statement.is_assignment() && statement.key() == "localisation_key" && statement.value().is_scalar()) {
      const std::string source = statement.value().scalar().as_text();
      const std::string key = derive_key(source, rebinding, false);
      changed = changed || key != source;
      items.push_back(defined_text_with_identifier(statement, key));
    } else {
      items.push_back(statement);
    }
  }
  return defined_text_with_block(text, std::move(items));
}

// Moves the products out, hence callable only on an rvalue, as in
// `std::move(derivation).finish()`.
DerivedLocalisation Derivation::finish() && { return std::move(products_); }

}  // namespace kelm::game::eu4::derived_localisation

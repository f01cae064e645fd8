#pragma once
// Localisation for generated script whose context differs from the one the texts were written
// for: each key the script uses is kept when its text reads the same in the new context, or
// derived into a new key with the rewritten text in every language. One derivation serves one
// decision route and is used from one thread; derive_key and derive_custom_text call each other.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/derived_localisation/custom_localisation.h"
#include "kelm/game/eu4/derived_localisation/effective_localisation.h"
#include "kelm/game/eu4/derived_localisation/rebinding.h"
#include "kelm/game/eu4/derived_localisation/text_overrides.h"
#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::game::eu4::derived_localisation {

// (derived key, text) in creation order.
using DerivedEntries = std::vector<std::pair<std::string, std::string>>;

struct DerivedLocalisation {
  // Rewritten `defined_text` blocks, as top-level statements.
  std::vector<script::parser::AstStatement> definitions;
  std::vector<std::string> errors;
  std::map<std::string, DerivedEntries, std::less<>> entries;  // by language
  // Source keys the generated script keeps using unchanged.
  std::set<std::string, std::less<>> referenced_keys;
};

class Derivation {
 public:
  // The tables are borrowed for the derivation's life.
  Derivation(std::string prefix, std::vector<std::string> languages, const EffectiveLocalisation& localisation,
             const CustomLocalisation& custom, const TextOverrides& overrides);

  // The key to use under the rebinding: the key itself when its text reads the same, else a
  // derived key. `force` derives it even then.
  std::string derive_key(std::string_view key, const Rebinding& rebinding, bool force);
  // The key for script that substitutes `placeholder` by one candidate's label: when any candidate
  // changes the text, every candidate gets its own derived key and the placeholder key is returned.
  std::string parameterized_key(std::string_view key, std::span<const Rebinding* const> candidates,
                                std::string_view placeholder);
  // The name of a rewritten customizable-localisation function, or none when the reference keeps
  // its name.
  std::optional<std::string> derive_custom_text(std::string_view name, const Rebinding& rebinding);

  DerivedLocalisation finish() &&;

 private:
  using LanguageTexts = std::vector<std::pair<std::string_view, std::optional<std::string_view>>>;

  LanguageTexts texts_of(std::string_view key) const;
  bool defines(std::string_view name) const;
  std::string derived_name(std::string_view label, std::string_view name) const;
  std::string rewrite_text(std::string_view text, const Rebinding& rebinding);
  std::string rewrite_bracket(std::string_view inner, const Rebinding& rebinding);
  std::string rewrite_embedding(std::string_view inner, const Rebinding& rebinding);
  script::parser::AstStatement rewrite_text_block(const script::parser::AstStatement& text, const Rebinding& rebinding,
                                                  bool& changed);

  std::string prefix_;
  std::vector<std::string> languages_;
  const EffectiveLocalisation& localisation_;
  const CustomLocalisation& custom_;
  const TextOverrides& overrides_;
  DerivedLocalisation products_;
  // (label, source key) -> the key to use; the key itself while it is being derived.
  std::map<std::pair<std::string, std::string>, std::string> key_memo_;
  // (label, function name) -> the derived name; none while in progress or when the name stays.
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> text_memo_;
};

}  // namespace kelm::game::eu4::derived_localisation

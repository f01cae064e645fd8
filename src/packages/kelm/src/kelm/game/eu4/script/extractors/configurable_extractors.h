#pragma once
// The four configurable extractors that serve most content families; each family that uses one
// has its own constant configuration.

#include <span>
#include <string_view>
#include <utility>

#include "kelm/game/eu4/script/extractors/resource_extractor.h"

namespace kelm::game::eu4::script::extractors {

// Tables of named things: a top-level block defines `kind` named by its key; scalar keys and
// list keys at any depth refer to other things.
class NamedDefinitionTable final : public ResourceExtractor {
 public:
  constexpr NamedDefinitionTable(std::string_view kind, std::span<const std::string_view> scalar_keys,
                                 std::span<const std::string_view> list_keys)
      : kind_(kind), scalar_keys_(scalar_keys), list_keys_(list_keys) {}

  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;

 private:
  std::string_view kind_;
  std::span<const std::string_view> scalar_keys_;
  std::span<const std::string_view> list_keys_;
};

// At any depth, a scalar assignment whose key is accepted refers to (key, value).
class ScalarRefExtractor final : public ResourceExtractor {
 public:
  constexpr explicit ScalarRefExtractor(std::span<const std::string_view> keys) : keys_(keys) {}

  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;

 private:
  std::span<const std::string_view> keys_;
};

// Scalar references as above, plus blocks whose key names a kind: each scalar item of such a
// block refers to (kind, item).
class ScalarBlockRefExtractor final : public ResourceExtractor {
 public:
  using BlockKind = std::pair<std::string_view, std::string_view>;  // block key, kind recorded

  constexpr ScalarBlockRefExtractor(std::span<const std::string_view> scalar_keys, std::span<const BlockKind> block_kinds)
      : scalar_keys_(scalar_keys), block_kinds_(block_kinds) {}

  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;

 private:
  std::span<const std::string_view> scalar_keys_;
  std::span<const BlockKind> block_kinds_;
};

// A top-level block names one thing per rule (the key itself, or the key with an affix before
// or after it); elsewhere scalar keys refer to (key, value).
class TopLevelNamedBlockExtractor final : public ResourceExtractor {
 public:
  struct NameRule {
    enum class Form { Key, Prefix, Suffix };
    Form form = Form::Key;
    std::string_view affix;
    std::string_view kind;
  };

  constexpr TopLevelNamedBlockExtractor(std::span<const NameRule> name_rules, std::span<const std::string_view> scalar_keys)
      : name_rules_(name_rules), scalar_keys_(scalar_keys) {}

  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;

 private:
  std::span<const NameRule> name_rules_;
  std::span<const std::string_view> scalar_keys_;
};

}  // namespace kelm::game::eu4::script::extractors

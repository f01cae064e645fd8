#pragma once
// Where a block of a script file stands in the schema rules, as far as culture names are
// concerned: its key chain with scope changes, logical operators and history dates normalised
// away, and the rule binding of that chain; and what the rules say about one key there.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/schema/query/cwt_query.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::game::eu4::cultures {

struct CultureFieldRoles {
  bool key_is_culture = false;
  bool key_is_culture_group = false;
  bool value_is_culture = false;
  bool value_is_culture_group = false;

  friend bool operator==(const CultureFieldRoles&, const CultureFieldRoles&) = default;
};

// A binding of a block: the normalised chain and the rules that apply inside the block (no
// context when the path or the chain leaves the rules).
struct CultureBinding {
  std::vector<std::string> chain;
  schema::query::RuleContext context;

  bool bound() const { return context.kind != schema::query::RuleContext::Kind::NoContext; }
};

// The binding of `chain` (outermost first) in the file at `path`.
CultureBinding bind_culture_context(const schema::query::CwtQuery& query, model::game_path::GamePath path,
                                    std::span<const std::string> chain);

// What the rules say about `key` under the binding `context`: all false when it is unbound.
CultureFieldRoles classify_culture_field(const schema::query::CwtQuery& query,
                                         const schema::query::RuleContext& context, std::string_view key);

// A rule value that is not a block and whose text is `name` or `name` in angle brackets.
bool rule_value_is_type(const schema::query::CompiledRuleValue& value, std::string_view name);

// The bindings of one file's walk, level by level: a block's binding extends its parent's, so
// each block costs one binding of its own normalised chain (none when its key is dropped), and
// the trigger/effect test of a binding is made once, on its first child block.
class CultureContextWalk {
 public:
  CultureContextWalk(const schema::query::CwtQuery& query, model::game_path::GamePath path);

  const schema::query::CwtQuery& query() const { return query_; }
  // The binding of the innermost level entered (the file's top level before any).
  const schema::query::RuleContext& current() const { return levels_.back().context; }
  // The normalised chain of the innermost level.
  std::span<const std::string> chain() const { return {chain_.data(), levels_.back().chain_length}; }
  // Whether `culture` binds at the innermost level as a trigger, and `change_culture` as an
  // effect (both false when it is unbound).
  bool trigger_context() { return context_kinds(levels_.back()).trigger; }
  bool effect_context() { return context_kinds(levels_.back()).effect; }
  // Whether a key can be a culture or a culture group at the innermost level: only a field typed
  // <culture> or <culture_group> among its rules makes one.
  bool culture_keys_possible();
  // `classify_culture_field` of `key` at the innermost level.
  CultureFieldRoles classify(std::string_view key) const;
  // Enters the block of `key` below the current level.
  void enter(std::string_view key);
  void leave() { levels_.pop_back(); }

 private:
  struct ContextKinds {
    bool trigger = false;
    bool effect = false;
  };
  struct Level {
    schema::query::RuleContext context;
    std::size_t chain_length = 0;
    std::optional<ContextKinds> kinds;  // computed when first asked
    std::optional<bool> culture_keyed_fields;
  };
  const ContextKinds& context_kinds(Level& level) const;
  // The binding of the first `length` keys of the chain, whose parent level has `parent`.
  schema::query::RuleContext bind_chain(const schema::query::RuleContext& parent, std::size_t length) const;
  // Whether `key` stays in the normalised chain below `parent`, and as which text.
  std::optional<std::string> normalised_key(Level& parent, std::string_view key) const;

  const schema::query::CwtQuery& query_;
  model::game_path::GamePath path_;
  std::vector<std::size_t> roots_;  // root types of the path
  // Over the process-wide rule pack, classifications are remembered per thread across files: the
  // same keys come back under the same rule contexts all over the game.
  bool remembers_ = false;
  std::vector<std::string> chain_;  // the normalised keys of the levels entered; deeper entries are stale
  std::vector<Level> levels_;
};

}  // namespace kelm::game::eu4::cultures

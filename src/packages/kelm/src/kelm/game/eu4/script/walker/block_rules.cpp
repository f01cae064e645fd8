/*
 * Handles statements of the form key = { ... } during the walk: it works out what kind of scope
 * the block opens and what THIS, ROOT, FROM and PREV mean inside it, pushes that scope, and walks
 * the block's statements within it. General blocks inherit the outer scope's aliases and then go
 * through an ordered list of rules in which the first match decides; event definitions have fixed
 * scopes and skip that list. On the way, definitions, interface elements and scripted effect
 * references are recorded in the shared index. The scope has to be pushed before its definition is
 * recorded, because the definition stores the body's id and reads its THIS, and before the
 * children are walked, because they look up their surroundings through it.
 */
#include "kelm/game/eu4/script/walker/block_rules.h"

#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kelm/game/eu4/base/builtin/builtin_catalog.h"
#include "kelm/game/eu4/script/reference/keyword_tests.h"
#include "kelm/game/eu4/script/reference/recognition.h"
#include "kelm/game/eu4/script/reference/registered_contracts.h"
#include "kelm/game/eu4/script/walker/patterns.h"
#include "kelm/game/eu4/script/walker/scope_chain.h"
#include "kelm/game/eu4/script/walker/scope_transition.h"
#include "kelm/game/eu4/script/walker/statement_walker.h"
#include "kelm/model/scope/base_scope.h"

namespace kelm::game::eu4::script::walker {

namespace {

using model::scope::MaybeScope;
using model::scope::ScopeSet;
using model::semantic::SemanticIndex;
using model::semantic::SymbolDefinition;
using model::semantic::SymbolKind;
using model::semantic::UiDefinition;
using parser::AstStatement;
using parser::AstValue;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The scalar of the first direct assignment `key = scalar` of a block.
const parser::ScalarValue* first_scalar_assignment(const AstValue& block, std::string_view key) {
  // Only the block's own statements are looked at, and an assignment of the key to a block is
  // passed over in favour of a later scalar one.
  for (const AstStatement& statement : block.items())
    if (statement.is_assignment() && statement.key() == key && statement.value().is_scalar())
      return &statement.value().scalar();
  return nullptr;
}

bool is_gui_element_key(std::string_view key) {
  return key.ends_with("Type") || key == "icon" || key == "containerWindow" || key == "window" || key == "button" ||
         key == "sprite" || key == "shield";
}

constexpr std::array<std::string_view, 11> kMissionKeys = {
    "icon",    "slot",         "effect",       "trigger",           "generic",
    "position", "ai_weight",   "completed_by", "required_missions", "has_country_shield",
    "provinces_to_highlight",
};

// One known key is enough, so a mission that sets only its slot is recognised while an empty block
// is not.
bool is_mission_block(const AstValue& block) {
  for (const AstStatement& statement : block.items()) {
    if (!statement.is_assignment()) continue;
    if (std::find(kMissionKeys.begin(), kMissionKeys.end(), statement.key()) != kMissionKeys.end()) return true;
  }
  return false;
}

// Definition kind of a keyed block by its file kind and place.
std::optional<SymbolKind> definition_kind(const SemanticIndex& index, ScopeId scope, const WalkContext& context,
                                          std::string_view key) {
  const ScopeNode& node = index.scopes[scope];
  const std::string_view kind = context.file_kind.as_str();
  // Names are defined at the top of a file; the one deeper case, decisions inside their container,
  // follows below.
  if (node.kind == ScopeKind::File) {
    if (reference::is_reserved_key(key)) return std::nullopt;
    if (kind == "decisions") {
      // The container itself defines nothing: the decisions are the blocks one level further in.
      if (reference::is_decision_container(key)) return std::nullopt;
      return SymbolKind::Decision;
    }
    if (kind == "scripted_effects") return SymbolKind::ScriptedEffect;
    if (kind == "scripted_triggers") return SymbolKind::ScriptedTrigger;
    if (kind == "diplomatic_actions") return SymbolKind::DiplomaticAction;
    if (kind == "triggered_modifiers") return SymbolKind::TriggeredModifier;
    if (kind == "new_diplomatic_actions") {
      if (key == "static_actions") return std::nullopt;
      return SymbolKind::DiplomaticAction;
    }
    return std::nullopt;
  }
  // The container's key is not looked at, only its kind and depth. It must have been pushed as a
  // plain Block: if a rule gave it another kind, the decisions inside would no longer be recorded.
  if (node.kind == ScopeKind::Block && node.parent && *node.parent < index.scopes.size() &&
      index.scopes[*node.parent].kind == ScopeKind::File && kind == "decisions" && !reference::is_reserved_key(key)) {
    return SymbolKind::Decision;
  }
  return std::nullopt;
}

// Keyword kind L of `if`/`else`: an effect inside effects, else by the key's transition.
ScopeKind if_else_kind(const SemanticIndex& index, ScopeId scope, const WalkContext& context, std::string_view key) {
  // The nearest of these scopes decides, not the outermost: an if inside a limit that stands in an
  // effect meets the Trigger first and is left to the key's transition.
  const ScopeNode* nearest = find_on_chain(index.scopes, scope, [](const ScopeNode& n) {
    return n.kind == ScopeKind::EffectBody || n.kind == ScopeKind::Trigger || n.kind == ScopeKind::Effect;
  });
  if (nearest != nullptr && (nearest->kind == ScopeKind::EffectBody || nearest->kind == ScopeKind::Effect)) {
    return ScopeKind::Effect;
  }
  const ScopeTransition transition = scope_transition(key, index.scopes, scope, context);
  return transition.kind == ScopeTransition::Kind::ControlFlow ? ScopeKind::Effect : ScopeKind::Trigger;
}

// A kind found here takes precedence over the computed one when the scope is pushed, but it leaves
// THIS and the aliases to compute_block_scope.
std::optional<ScopeKind> keyword_kind(const SemanticIndex& index, ScopeId scope, const WalkContext& context,
                                      std::string_view key, const AstValue& block) {
  if (equals_ignoring_ascii_case(key, "or") || equals_ignoring_ascii_case(key, "and") ||
      equals_ignoring_ascii_case(key, "not")) {
    return ScopeKind::Trigger;
  }
  if (equals_ignoring_ascii_case(key, "if") || equals_ignoring_ascii_case(key, "else")) {
    return if_else_kind(index, scope, context, key);
  }
  if (key == "option") return ScopeKind::Effect;
  // An empty event block gets no kind here and is left to the ordered rules.
  if (reference::is_event_key(key) && !block.items().empty()) return ScopeKind::Event;
  return std::nullopt;
}

bool is_on_action_key(std::string_view key) { return key.size() > 2 && key.starts_with("on_"); }

bool is_trigger_block_key(std::string_view key) {
  return key == "limit" || key == "allow" || key == "potential" || key == "condition" || key == "trigger" ||
         key == "hidden_trigger";
}

bool is_effect_block_key(std::string_view key) {
  return key == "after" || key == "effect" || key == "on_add" || key == "on_end" || key == "on_start" ||
         key == "immediate" || key == "on_remove" || key == "on_monthly" || key == "hidden_effect";
}

// The schema's kind of the block: the chain of non-empty keys down to `key`, then the fixed
// tables, then Block.
ScopeKind schema_block_kind(const SemanticIndex& index, ScopeId scope, const WalkContext& context,
                            std::string_view key) {
  // Without a schema this stays at its default, and the fallback tables alone decide before Block
  // is used.
  BlockKind kind;
  if (context.schema != nullptr) {
    kind = chain_block_kind(*context.schema, context.file_kind.as_str(), context.path, key_chain(index.scopes, scope, key));
  }
  return reference::schema_fallback_kind(kind, context, key).value_or(ScopeKind::Block);
}

// A block at the top of a missions file (a series) or directly in one (a mission, or a block of
// the series such as its potential).
bool is_mission_series_or_mission(const SemanticIndex& index, ScopeId scope) {
  // The scope passed in is the one the key stands in, not the one it opens: the file itself for a
  // series, a block directly under the file for a mission. Anything deeper is refused and goes
  // through the ordinary rules.
  const ScopeNode& node = index.scopes[scope];
  if (node.kind == ScopeKind::File) return true;
  return node.parent && *node.parent < index.scopes.size() && index.scopes[*node.parent].kind == ScopeKind::File;
}

// AND, NOT and NOR are written like tags but combine conditions.
bool is_logic_operator(std::string_view key) {
  // Callers test this next to the country tag check, as NOT = { ... } would otherwise open a
  // country's scope.
  return equals_ignoring_ascii_case(key, "and") || equals_ignoring_ascii_case(key, "not") ||
         equals_ignoring_ascii_case(key, "nor") || equals_ignoring_ascii_case(key, "or");
}

// Starts out with what the block inherits from its surroundings; a rule changes only what it
// assigns, so a rule that sets nothing but the kind leaves THIS as it was outside.
struct BlockScope {
  ScopeKind kind = ScopeKind::Block;
  MaybeScope this_scope;
  AliasMap aliases;
};

// THIS is held twice, as a field and as an alias; setting both together keeps lookups by either
// way in agreement.
void set_this(BlockScope& out, MaybeScope scope) {
  out.this_scope = scope;
  out.aliases["THIS"] = scope;
}

MaybeScope alias_or_unknown(const AliasMap& aliases, std::string_view alias) {
  // An alias that no outer scope has bound reads as unknown, so the block does not silently keep
  // the outer THIS.
  const auto it = aliases.find(std::string(alias));
  return it != aliases.end() ? it->second : MaybeScope::unknown();
}

// The computed kind, THIS and aliases of the block, by the first rule that applies.
void compute_block_scope(BlockScope& out, const SemanticIndex& index, ScopeId scope, const WalkContext& context,
                         std::string_view key, bool keyword_kind_set) {
  // The caller must have filled in the inherited THIS and aliases first. The order of the rules
  // carries meaning, since many keys satisfy several of them; moving one changes the result for
  // those keys.
  const ScopeNode& node = index.scopes[scope];
  const bool at_root = node.kind == ScopeKind::File;
  const std::string_view file_kind = context.file_kind.as_str();
  const auto base = model::scope::base_scopes();

  // Has to come before the effect block keys: on_monthly is in that list too, but at the top of an
  // on_actions file it must also get its own THIS, ROOT and FROM.
  if (file_kind == "on_actions" && at_root && is_on_action_key(key)) {
    const bool province =
        key == "on_adm_development" || key == "on_dip_development" || key == "on_mil_development";
    // on_adm_development gives THIS and ROOT a province, while on_monthly gives them a country;
    // FROM is a country for both.
    const MaybeScope t = MaybeScope::known(province ? base.province : base.country);
    out.aliases["THIS"] = t;
    out.aliases["ROOT"] = t;
    out.aliases["FROM"] = MaybeScope::known(base.country);
    out.this_scope = t;
    out.kind = ScopeKind::Effect;
    return;
  }
  // These blocks test or act on whatever surrounds them, so THIS is left alone. Standing before
  // the missions rule, they also keep the trigger and effect of a mission from being typed by the
  // schema.
  if (is_trigger_block_key(key)) {
    out.kind = ScopeKind::Trigger;
    return;
  }
  if (is_effect_block_key(key)) {
    out.kind = ScopeKind::Effect;
    return;
  }
  // A saved target's type is not known here, whatever its name ends in
  // (`event_target:selected_biggest_country_of_region` is a country).
  if (key.starts_with("event_target:")) {
    set_this(out, MaybeScope::unknown());
    out.kind = ScopeKind::ScopeChange;
    return;
  }
  // A mission series and its missions belong to the country that has them, whatever their names
  // say: a mission named after the area it asks for (`utr_unite_frisia_area`) is no scope of the
  // area's provinces, so the commands of its effect and trigger stand in the country's scope.
  if (file_kind == "missions" && is_mission_series_or_mission(index, scope)) {
    set_this(out, MaybeScope::known(base.country));
    // The caller prefers the keyword kind when there is one, so Block is a mere placeholder in
    // that case and spares the schema lookup.
    out.kind = keyword_kind_set ? ScopeKind::Block : schema_block_kind(index, scope, context, key);
    return;
  }
  const ScopeTransition transition = scope_transition(key, index.scopes, scope, context);
  switch (transition.kind) {
    // Control flow does not move to another object, so the inherited THIS stays.
    case ScopeTransition::Kind::ControlFlow:
      out.kind = ScopeKind::Effect;
      return;
    case ScopeTransition::Kind::Iterator:
      set_this(out, MaybeScope::known(transition.target));
      out.kind = ScopeKind::Iterator;
      return;
    case ScopeTransition::Kind::ScopeChange:
      set_this(out, MaybeScope::known(transition.target));
      out.kind = ScopeKind::ScopeChange;
      return;
    case ScopeTransition::Kind::None:
      break;
  }
  // In a trigger as in an effect, a country's tag opens that country's scope (`KAR = { ... }`).
  if (is_country_tag(key) && !is_logic_operator(key) && !at_root) {
    set_this(out, MaybeScope::known(base.country));
    out.kind = ScopeKind::ScopeChange;
    return;
  }
  // 151 = { ... } inside a block opens that province's scope; 100 and below are not read as
  // province ids and go on to the rules below.
  if (const auto number = reference::decimal_key_value(key); number && *number > 100 && !at_root) {
    set_this(out, MaybeScope::known(base.province));
    out.kind = ScopeKind::ScopeChange;
    return;
  }
  // A region or group name stands for many provinces, hence Iterator where a single province
  // number gives ScopeChange.
  if ((is_geographic_name(context, key) || is_geographic_group_name(key)) && !at_root) {
    set_this(out, MaybeScope::known(base.province));
    out.kind = ScopeKind::Iterator;
    return;
  }
  // Unlike the rules around it, this one also applies at the top of a file, and it keeps the
  // inherited THIS.
  if (base::builtin::is_builtin_special_block(key)) {
    out.kind = reference::special_block_kind(key);
    return;
  }
  // A top-level key names what the file defines (the message type EMPEROR, say); only inside a
  // definition can a key iterate or change scope.
  if (base::builtin::is_builtin_iterator(key) && !at_root) {
    const auto target = iterator_scope_type(key);
    // An iterator whose target type is not known keeps the outer THIS instead of losing it; the
    // scope changers below do the same.
    set_this(out, target ? MaybeScope::known(*target) : node.this_scope);
    out.kind = ScopeKind::Iterator;
    return;
  }
  if (base::builtin::is_builtin_scope_changer(key) && !at_root) {
    const auto target = scope_changer_target_type(key);
    set_this(out, target ? MaybeScope::known(*target) : node.this_scope);
    out.kind = ScopeKind::ScopeChange;
    return;
  }
  for (std::string_view alias : {"FROM", "PREV", "THIS", "ROOT"}) {
    // The key may be written in any case, but the bindings are stored under the upper-case names,
    // so the lookup uses the listed spelling. For ROOT = { ... } THIS becomes what ROOT is bound
    // to, and ROOT itself stays bound as before.
    if (equals_ignoring_ascii_case(key, alias)) {
      set_this(out, alias_or_unknown(out.aliases, alias));
      out.kind = ScopeKind::ScopeChange;
      return;
    }
  }
  if (key == "every_owned_province") {
    set_this(out, MaybeScope::known(base.province));
    out.kind = ScopeKind::Iterator;
    return;
  }
  if (reference::is_event_key(key)) {
    // A non-empty event block already has its kind from the keyword; this rule is still needed for
    // its scopes. Inside the block ROOT is rebound too, so the ROOT of the surrounding script is
    // not visible there.
    const MaybeScope e = MaybeScope::known(key == "country_event" ? base.country : base.province);
    out.aliases["THIS"] = e;
    out.aliases["ROOT"] = e;
    out.aliases["FROM"] = MaybeScope::known(base.country);
    out.this_scope = e;
    out.kind = ScopeKind::Event;
    return;
  }
  if (file_kind == "scripted_triggers" && at_root && !reference::is_reserved_key(key)) {
    out.kind = ScopeKind::Trigger;
    return;
  }
  // The body gets a kind of its own, apart from Effect; if_else_kind has to accept both when it
  // looks for an enclosing effect.
  if (file_kind == "scripted_effects" && at_root && !reference::is_reserved_key(key)) {
    out.kind = ScopeKind::EffectBody;
    return;
  }
  out.kind = keyword_kind_set ? ScopeKind::Block : schema_block_kind(index, scope, context, key);
}

// Every "$name$" in the scalars inside a block, at any depth.
void gather_parameters(const AstValue& value, std::vector<std::string_view>& out, std::size_t depth) {
  // Past the depth limit the search stops without an error, so parameters nested deeper are left
  // out of the definition.
  if (depth > kMaxWalkDepth) return;
  if (value.is_scalar()) {
    find_parameter_names(value.scalar().text_view(), out);
    return;
  }
  // Only values are searched: a parameter that is itself the key of a block is collected by
  // gather_block_parameters.
  for (const AstStatement& statement : value.items())
    if (!statement.is_comment()) gather_parameters(statement.value(), out, depth + 1);
}

// Names of the parameter keys of block assignments, entering the blocks of assignments only.
void gather_block_parameters(const AstValue& block, std::set<std::string, std::less<>>& out, std::size_t depth) {
  if (depth > kMaxWalkDepth) return;
  for (const AstStatement& statement : block.items()) {
    // A block that is a bare list item is not entered, so parameter keys below one are not
    // collected.
    if (!statement.is_assignment() || !statement.value().is_block()) continue;
    if (const auto name = reference::parameter_key_name(statement.key())) out.emplace(*name);
    gather_block_parameters(statement.value(), out, depth + 1);
  }
}

std::vector<std::string> optional_parameters_of(std::string_view source, const parser::SpanRange& span) {
  const std::size_t start = span.start.offset;
  const std::size_t end = span.end.offset;
  // The span must lie within the source before it is cut; with no source text or an empty or
  // overlong span, the definition simply has no optional parameters.
  if (source.empty() || end > source.size() || start >= end) return {};
  const std::string_view body = source.substr(start, end - start);
  // These names are found in the raw text of the block, not in its parsed statements. The set then
  // puts them in order and drops names that both searches found.
  std::vector<std::string_view> names;
  find_optional_block_names(body, names);
  find_default_fallback_names(body, names);
  const std::set<std::string_view> distinct(names.begin(), names.end());
  return {distinct.begin(), distinct.end()};
}

template <typename Views>
std::vector<std::string> sorted_distinct(const Views& names) {
  std::vector<std::string> out(names.begin(), names.end());
  std::sort(out.begin(), out.end());
  // std::unique removes only neighbouring repeats, so the sort has to come first.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The body's scope must already be in the index, since its THIS is copied from there.
void append_definition(SemanticIndex& index, SymbolKind kind, ScopeId body, const WalkContext& context,
                       const AstStatement& assignment) {
  const AstValue& block = assignment.value();
  SymbolDefinition definition;
  definition.kind = kind;
  // A key my_effect in module common gives the id "eu4::common::my_effect"; a second definition of
  // the same name in that module gets the same id.
  definition.id = fmt::format("eu4::{}::{}", context.module_name, assignment.key());
  definition.module = context.module_name;
  definition.name = assignment.key();
  definition.mod_id = context.mod_id;
  definition.path = context.path;
  definition.line = assignment.key_span().start.line;
  definition.column = assignment.key_span().start.column;
  definition.scope_id = body;
  definition.this_scope = index.scopes[body].this_scope;
  // Left open here, in contrast to events, whose THIS is settled by their key.
  definition.inferred_this = MaybeScope::unknown();

  std::vector<std::string_view> parameters;
  gather_parameters(block, parameters, 0);
  definition.parameters = sorted_distinct(parameters);
  definition.optional_parameters = optional_parameters_of(context.source, block.span());
  definition.param_contract = reference::registered_param_contract(assignment.key());
  std::set<std::string, std::less<>> block_parameters;
  gather_block_parameters(block, block_parameters, 0);
  definition.block_parameters.assign(block_parameters.begin(), block_parameters.end());
  index.symbol_definitions.push_back(std::move(definition));
}

// The scripted effect of this file named `name` whose body collects parameters.
std::optional<std::size_t> first_scripted_effect(const SemanticIndex& index, const WalkContext& context,
                                                 std::string_view name) {
  // With the same name defined twice in the file, the first definition is returned. Mod and path
  // must agree as well, so a namesake from another file is not taken.
  for (std::size_t i = 0; i < index.symbol_definitions.size(); ++i) {
    const SymbolDefinition& d = index.symbol_definitions[i];
    if (d.kind == SymbolKind::ScriptedEffect && d.name == name && d.mod_id == context.mod_id && d.path == context.path) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

// Takes the block in a fixed order: classify it from the outer scope, push its own scope, record a
// definition or a reference, then walk the contents. The parameter target is the position of the
// definition that collects parameters; being a position, it stays valid while nested definitions
// are appended to the vector.
void walk_block_assignment(SemanticIndex& index, ScopeId scope, WalkContext& context,
                           const AstStatement& assignment, std::optional<std::size_t> param_target,
                           const std::optional<std::string>& namespace_text, std::size_t depth) {
  const AstValue& block = assignment.value();
  const std::string_view key = assignment.key();
  const parser::SpanRange key_span = assignment.key_span();

  if (context.file_kind == "ui" && is_gui_element_key(key)) {
    const parser::ScalarValue* name = first_scalar_assignment(block, "name");
    // An element without a usable name is not recorded, but its block is still walked like any
    // other.
    if (name != nullptr && is_valid_gui_name(name->text_view())) {
      index.ui_definitions.push_back(UiDefinition{util::SharedText::recent(name->text_view()), context.mod_id,
                                                  context.path, key_span.start.line, key_span.start.column});
    }
  }

  const std::optional<SymbolKind> defined = definition_kind(index, scope, context, key);

  BlockScope inner;
  inner.aliases = index.scopes[scope].aliases;
  // PREV is the THIS of the scope the block stands in: a block that turns to provinces inside a
  // country's scope has THIS as province and PREV as country. The rules below leave PREV alone.
  inner.aliases["PREV"] = index.scopes[scope].this_scope;
  inner.this_scope = index.scopes[scope].this_scope;

  const std::optional<ScopeKind> keyword = keyword_kind(index, scope, context, key, block);
  compute_block_scope(inner, index, scope, context, key, keyword.has_value());

  const bool at_root = index.scopes[scope].kind == ScopeKind::File;
  // The keyword kind wins over the computed one, but THIS and the aliases come from the computed
  // rules either way.
  const ScopeId body = push_scope(index, scope, key, std::move(inner.aliases), block.span().start.line,
                                  inner.this_scope, keyword.value_or(inner.kind), context);

  if (defined) {
    append_definition(index, *defined, body, context, assignment);
  } else if (!(context.file_kind == "missions" && is_mission_block(block))) {
    reference::recognise_scripted_effect_reference(index, scope, context, key, key_span, block);
  }

  std::optional<std::size_t> target = param_target;
  // An event inside a scripted effect is a text of its own, so parameters found in it are not
  // credited to the surrounding effect.
  if (reference::is_event_key(key)) {
    target = std::nullopt;
  } else if (context.file_kind == "scripted_effects" && at_root) {
    target = first_scripted_effect(index, context, key);
  }
  walk_statements(block.items(), index, body, context, target, namespace_text, depth + 1);
}

// The scope is pushed and the contents walked even when the event has no id; only the symbol
// definition is then left out.
void walk_event_definition(SemanticIndex& index, ScopeId scope, WalkContext& context,
                           const AstStatement& assignment, std::optional<std::string> namespace_text,
                           std::size_t depth) {
  const AstValue& block = assignment.value();
  const auto base = model::scope::base_scopes();
  // Every event key other than country_event is treated as a province event.
  const MaybeScope event_scope =
      MaybeScope::known(assignment.key() == "country_event" ? base.country : base.province);

  AliasMap aliases = index.scopes[scope].aliases;
  aliases["THIS"] = event_scope;
  aliases["ROOT"] = event_scope;
  aliases["FROM"] = MaybeScope::known(base.country);
  aliases["PREV"] = index.scopes[scope].this_scope;
  const ScopeId body = push_scope(index, scope, assignment.key(), std::move(aliases), block.span().start.line,
                                  event_scope, ScopeKind::Event, context);

  if (const parser::ScalarValue* id = first_scalar_assignment(block, "id")) {
    std::string text = id->as_text();
    SymbolDefinition definition;
    definition.kind = SymbolKind::Event;
    // With the namespace flavor, id = 5 becomes "flavor.5", while an id that already has a dot is
    // kept as written. Without a namespace a bare id stays bare.
    if (text.find('.') == std::string::npos && namespace_text) {
      definition.id = *namespace_text + "." + text;
    } else {
      definition.id = std::move(text);
    }
    definition.module = context.module_name;
    // The name is the event's key, such as country_event, so events are told apart by their id and
    // not by name.
    definition.name = assignment.key();
    definition.mod_id = context.mod_id;
    definition.path = context.path;
    // The position is that of the block, not of the key as in append_definition.
    definition.line = block.span().start.line;
    definition.column = block.span().start.column;
    definition.scope_id = body;
    definition.this_scope = event_scope;
    // The key alone settles the scope, so the inferred values are filled in at once and need no
    // evidence from the body.
    definition.inferred_this = event_scope;
    definition.inferred_scopes = ScopeSet::from(event_scope.scope);
    index.symbol_definitions.push_back(std::move(definition));
  }

  // No parameter target is passed on, as an event belongs to no scripted effect. The namespace
  // goes down with the walk and is moved only here, after its last use above.
  walk_statements(block.items(), index, body, context, std::nullopt, std::move(namespace_text), depth + 1);
}

}  // namespace kelm::game::eu4::script::walker

/*
 * Walks an action's blocks recursively and sorts each assignment: branching keys keep the scope,
 * scripted calls are expanded and walked in the caller's scope, scope keys push onto the stack,
 * builtin commands have their values read for scope words, and what is left becomes a note.
 * observe sets the gate, the root scope and the first path element. The walk functions keep path_
 * in step with the statement being read, so records and notes can say where they arose. Scope,
 * path and call stack are pushed before a descent and popped after it.
 */
#include "kelm/game/eu4/gui/context/action_context.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/game/eu4/base/builtin/builtin_catalog.h"
#include "kelm/game/eu4/cwt/scope_keys.h"
#include "kelm/game/eu4/gui/context/scope_openers.h"
#include "kelm/util/ascii.h"

namespace kelm::game::eu4::gui::context {
namespace {

using script::parser::AstStatement;
namespace builtin = base::builtin;

// Blocks that branch or group without entering a scope.
constexpr std::array<std::string_view, 16> kControlFlowKeys{
    "or",    "if",     "and",         "not",     "nor",          "nand",          "else",           "limit",
    "while", "random", "else_if",     "tooltip", "random_list",  "hidden_effect", "hidden_trigger", "custom_trigger_tooltip"};

template <std::size_t N>
bool is_one_of_keys(const std::array<std::string_view, N>& keys, std::string_view key) {
  return std::ranges::find(keys, key) != keys.end();
}

GuiScope innermost_or_unresolved(std::span<const GuiScope> stack) {
  return stack.empty() ? GuiScope::unresolved("THIS") : stack.back();
}

}  // namespace

ActionContext::ActionContext(const ScriptedDefinitions& definitions, HostKind host)
    : definitions_(definitions), root_(host == HostKind::Actor ? GuiScope::actor() : GuiScope::host_of(host)) {}

// Each block starts from a fresh stack holding just the root scope, but the statement count and
// the two limit flags carry over, so all blocks of an action share one budget.
void ActionContext::observe(GateKind gate, std::string_view name, Statements statements) {
  gate_ = gate;
  ScopeStack stack{root_};
  path_.assign(1, std::string(name));
  walk(statements, stack, "");
  path_.clear();
}

std::string ActionContext::place() const { return fmt::format("{}", fmt::join(path_, " > ")); }

// Statements of the action itself are free; the count grows only while a call is being expanded.
// Comments inside an expansion count too, because walk counts before it skips them.
void ActionContext::count_statement() {
  if (!call_stack_.empty()) ++expanded_statements_;
}

// Notes only the first placeholder of a text: `a$who$b$what$` yields `$who$`. Without a closing
// `$` the rest of the text is taken as the name.
void ActionContext::note_unbound_parameter(std::string_view text) {
  const std::size_t open = text.find('$');
  if (open == std::string_view::npos) return;
  const std::string_view rest = text.substr(open + 1);
  notes_.push_back(fmt::format("unbound parameter `${}$` at {}", rest.substr(0, rest.find('$')), place()));
}

void ActionContext::record_observation(std::string text, GuiScope scope) {
  observations_.push_back(ScopeObservation{path_, std::move(text), std::move(scope), gate_});
}

std::optional<GuiScope> ActionContext::resolve_scope(std::string_view text, const ScopeStack& stack) {
  constexpr std::string_view kEventTarget = "event_target:";
  // Tested before lowercasing, so the target name keeps its case; the prefix itself must be
  // lowercase, while the words below match in any case.
  if (text.starts_with(kEventTarget)) return GuiScope::event_target(text.substr(kEventTarget.size()));
  if (text.empty()) return std::nullopt;
  const std::string word = util::ascii_lowercase(text);
  if (word == "root") return root_;
  if (word == "from") return GuiScope::actor();
  if (word == "this") return innermost_or_unresolved(stack);
  if (word == "prev") {
    // The last entry is THIS, so PREV is the one before it: with root, A, B on the stack it is A.
    if (stack.size() >= 2) return stack[stack.size() - 2];
    notes_.push_back(fmt::format("`PREV` has no enclosing scope at {}", place()));
    return GuiScope::unresolved("PREV");
  }
  // An unresolved scope is returned rather than none, so a block under such a key is still entered
  // and walked.
  if (word == "prevprev" || word == "fromfrom" || word == "rootfrom") {
    notes_.push_back(fmt::format("`{}` is not modelled at {}", text, place()));
    return GuiScope::unresolved(text);
  }
  return std::nullopt;
}

void ActionContext::observe_value(std::string_view text, const ScopeStack& stack) {
  note_unbound_parameter(text);
  if (auto scope = resolve_scope(text, stack)) record_observation(std::string(text), std::move(*scope));
}

// parent_key is the lowercased key of the enclosing block. It is empty at the top of an observed
// block and of an expanded body.
void ActionContext::walk(Statements statements, ScopeStack& stack, std::string_view parent_key) {
  for (const AstStatement& statement : statements) {
    count_statement();
    if (statement.is_comment()) continue;
    if (statement.is_item()) {
      if (statement.value().is_scalar()) note_unbound_parameter(statement.value().scalar().text_view());
      continue;
    }
    path_.emplace_back(statement.key());
    note_unbound_parameter(statement.key());
    if (statement.value().is_block())
      walk_block_assignment(statement, stack, parent_key);
    else
      walk_scalar_assignment(statement, stack, parent_key);
    path_.pop_back();
  }
}

// The scope a block keyed `key` enters, or none when the key enters no scope.
std::optional<GuiScope> ActionContext::new_block_scope(std::string_view key, ScopeStack& stack) {
  if (auto scope = resolve_scope(key, stack)) return scope;
  // The parent is copied from the top of the stack, so the derived scope stays whole after the
  // stack is popped.
  if (enters_derived_scope(key)) return GuiScope::derived(key, innermost_or_unresolved(stack));
  if (cwt::is_country_tag(key) || cwt::is_province_id_key(key)) return GuiScope::literal(key);
  return std::nullopt;
}

void ActionContext::walk_block_assignment(const AstStatement& statement, ScopeStack& stack,
                                          std::string_view parent_key) {
  const std::string_view key = statement.key();
  const auto items = statement.value().items();
  const std::string lowered = util::ascii_lowercase(key);
  // A number directly inside random_list is a weight. Without this test, `50 = { ... }` would go
  // on to the scope keys and could be taken for a province.
  const bool weighted_branch = parent_key == "random_list" && !key.empty() && util::is_ascii_digits(key);
  if (is_one_of_keys(kControlFlowKeys, lowered) || weighted_branch) {
    walk(items, stack, lowered);
    return;
  }
  // Definitions are tried before scope keys and builtins, so a scripted name wins over either.
  // Arguments that are not `name = scalar` are noted and dropped, and the call is analysed without
  // them.
  if (const auto chosen = choose_definition(definitions_, gate_, key)) {
    CallArguments arguments;
    for (const AstStatement& argument : items) {
      if (argument.is_comment()) continue;
      if (argument.is_assignment() && argument.value().is_scalar())
        arguments.emplace_back(std::string(argument.key()), argument.value().scalar().as_text());
      else
        notes_.push_back(fmt::format("non-scalar argument to `{}` at {}", key, place()));
    }
    analyse_call(chosen->kind, key, chosen->texts, arguments, stack);
    return;
  }
  if (auto scope = new_block_scope(key, stack)) {
    // The record takes a copy and must come first, since the next line moves the scope onto the
    // stack.
    record_observation(std::string(key), *scope);
    stack.push_back(std::move(*scope));
    walk(items, stack, lowered);
    stack.pop_back();
    return;
  }
  if (builtin::is_builtin_trigger(key) || builtin::is_builtin_effect(key)) {
    // Keys inside a builtin's block are its fields, so the plain walk does not look them up as
    // commands and raises no unknown-command notes for them.
    walk_plain_block(items, stack);
    return;
  }
  notes_.push_back(fmt::format("unknown block `{}` at {}", key, place()));
}

void ActionContext::walk_scalar_assignment(const AstStatement& statement, ScopeStack& stack,
                                           std::string_view parent_key) {
  const std::string_view key = statement.key();
  const std::string_view text = statement.value().scalar().text_view();
  // These two are fields of the enclosing block, not commands, and are tested first so that a
  // definition with the same name cannot claim them.
  if ((key == "type" && enters_derived_scope(parent_key)) ||
      (key == "tooltip" && parent_key == "custom_trigger_tooltip")) {
    observe_value(text, stack);
    return;
  }
  if (const auto chosen = choose_definition(definitions_, gate_, key)) {
    // A scalar call passes no arguments, and its value, `yes` or `no`, is not looked at.
    analyse_call(chosen->kind, key, chosen->texts, {}, stack);
    return;
  }
  const std::string lowered = util::ascii_lowercase(key);
  if (lowered == "save_event_target_as" || lowered == "save_global_event_target_as") {
    // Records the scope being saved: `save_event_target_as = foe` inside scope A gives that whole
    // text with scope A.
    record_observation(fmt::format("{} = {}", key, text), innermost_or_unresolved(stack));
    return;
  }
  if (builtin::is_builtin_trigger(key) || builtin::is_builtin_effect(key) || builtin::is_builtin_scope_changer(key)) {
    observe_value(text, stack);
    return;
  }
  notes_.push_back(fmt::format("unknown command `{}` at {}", key, place()));
}

// Nested blocks are read the same way without touching the stack, so `who = FROM` at any depth
// records the player.
void ActionContext::walk_plain_block(Statements statements, ScopeStack& stack) {
  for (const AstStatement& statement : statements) {
    count_statement();
    if (statement.is_assignment()) {
      path_.emplace_back(statement.key());
      note_unbound_parameter(statement.key());
      if (statement.value().is_block())
        walk_plain_block(statement.value().items(), stack);
      else
        observe_value(statement.value().scalar().text_view(), stack);
      path_.pop_back();
    } else if (statement.is_item() && statement.value().is_scalar()) {
      note_unbound_parameter(statement.value().scalar().text_view());
    }
  }
}

// The call is recorded before the checks, so calls() also lists those that are not expanded.
// Exactly one definition text is needed, as there is otherwise no single body to walk.
void ActionContext::analyse_call(ScriptedKind kind, std::string_view name, std::span<const std::string> texts,
                                 const CallArguments& arguments, ScopeStack& stack) {
  calls_.push_back(ScriptedCall{std::string(name), arguments, path_, kind, gate_});
  if (texts.size() != 1) {
    notes_.push_back(fmt::format("`{}` has {} effective definitions", name, texts.size()));
    return;
  }
  // Only calls still open are compared, so two calls in a row to one definition are both expanded,
  // and it is the budget that bounds such repetition.
  if (std::ranges::find(call_stack_, name) != call_stack_.end()) {
    notes_.push_back(fmt::format("recursive call to `{}` at {}", name, place()));
    return;
  }
  // Tested only when a call is met: a body already entered is walked to its end, so the count can
  // pass the budget.
  if (expanded_statements_ > kExpansionStatementBudget) {
    if (!budget_noted_)
      notes_.push_back(fmt::format("`{}` expands beyond {} statements at {}", name, kExpansionStatementBudget, place()));
    budget_noted_ = true;
    return;
  }
  if (call_stack_.size() >= kMaxExpansionDepth) {
    if (!depth_noted_)
      notes_.push_back(fmt::format("`{}` is nested deeper than {} calls at {}", name, kMaxExpansionDepth, place()));
    depth_noted_ = true;
    return;
  }
  const auto expanded = expand_definition(name, texts.front(), arguments);
  if (!expanded) {
    notes_.push_back(fmt::format("`{}` does not parse after parameter substitution at {}", name, place()));
    return;
  }
  call_stack_.emplace_back(name);
  // The caller's stack is passed on, so THIS and PREV in the body mean the caller's scopes. The
  // empty parent key keeps a surrounding random_list from turning the body's numeric keys into
  // weights.
  walk(*expanded, stack, "");
  call_stack_.pop_back();
}

}  // namespace kelm::game::eu4::gui::context

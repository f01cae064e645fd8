#pragma once
// The scope analysis of one custom GUI action: walks its potential, trigger and effect blocks
// with a stack of scopes, inlines the scripted effects and triggers they call, and records
// which scopes the script names, which scripted definitions it calls, and a note for every
// construct it cannot model. In the GUI the action runs with ROOT bound to the host and FROM to
// the player.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/gui/context/gui_kinds.h"
#include "kelm/game/eu4/gui/context/gui_scope.h"
#include "kelm/game/eu4/gui/context/scripted_definitions.h"
#include "kelm/game/eu4/gui/context/scripted_expansion.h"
#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::game::eu4::gui::context {

// Statements walked inside expansions, per action, past which no further call is expanded: a
// chain of definitions that each call the next twice would otherwise double the work per link.
// Calls are also expanded at most `kMaxExpansionDepth` deep, as the rewriter expands them, which
// keeps a long chain of distinct definitions from exhausting the stack of the recursive walk.
inline constexpr std::size_t kExpansionStatementBudget = 100000;

struct ScopeObservation {
  // Keys from the analysed block's name down to the statement.
  std::vector<std::string> path;
  // The scalar or key that named the scope.
  std::string text;
  GuiScope scope;
  GateKind gate = GateKind::Potential;

  friend bool operator==(const ScopeObservation&, const ScopeObservation&) = default;
};

struct ScriptedCall {
  std::string name;
  CallArguments arguments;
  std::vector<std::string> path;
  ScriptedKind kind = ScriptedKind::Effect;
  GateKind gate = GateKind::Potential;

  friend bool operator==(const ScriptedCall&, const ScriptedCall&) = default;
};

class ActionContext {
 public:
  // ROOT is the player for a country view (`Actor`), the host itself otherwise.
  ActionContext(const ScriptedDefinitions& definitions, HostKind host);

  // Walks one block of the action, keyed `name`; the records accumulate over calls.
  void observe(GateKind gate, std::string_view name, std::span<const script::parser::AstStatement> statements);

  const std::vector<ScopeObservation>& observations() const { return observations_; }
  const std::vector<ScriptedCall>& calls() const { return calls_; }
  const std::vector<std::string>& notes() const { return notes_; }
  // The statements walked inside expansions so far, measured against the budget.
  std::size_t expanded_statements() const { return expanded_statements_; }

 private:
  using ScopeStack = std::vector<GuiScope>;
  using Statements = std::span<const script::parser::AstStatement>;

  void walk(Statements statements, ScopeStack& stack, std::string_view parent_key);
  void walk_block_assignment(const script::parser::AstStatement& statement, ScopeStack& stack,
                             std::string_view parent_key);
  void walk_scalar_assignment(const script::parser::AstStatement& statement, ScopeStack& stack,
                              std::string_view parent_key);
  void walk_plain_block(Statements statements, ScopeStack& stack);
  void analyse_call(ScriptedKind kind, std::string_view name, std::span<const std::string> texts,
                    const CallArguments& arguments, ScopeStack& stack);
  std::optional<GuiScope> resolve_scope(std::string_view text, const ScopeStack& stack);
  std::optional<GuiScope> new_block_scope(std::string_view key, ScopeStack& stack);
  void record_observation(std::string text, GuiScope scope);
  void observe_value(std::string_view text, const ScopeStack& stack);
  void note_unbound_parameter(std::string_view text);
  void count_statement();
  std::string place() const;

  const ScriptedDefinitions& definitions_;
  GuiScope root_;
  GateKind gate_ = GateKind::Potential;
  std::vector<std::string> call_stack_;
  std::vector<std::string> path_;
  std::vector<ScopeObservation> observations_;
  std::vector<ScriptedCall> calls_;
  std::vector<std::string> notes_;
  std::size_t expanded_statements_ = 0;
  // Each limit is noted once: past it, every further call would repeat the note.
  bool budget_noted_ = false;
  bool depth_noted_ = false;
};

}  // namespace kelm::game::eu4::gui::context

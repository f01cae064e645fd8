#pragma once
// Script of a GUI action rewritten for generated script: FROM becomes ROOT, ROOT the host's event
// target, scripted effects and triggers whose bodies need the same are inlined, tooltip keys go
// to a callback. `rebind_root` serves script run inside a scope the generated code opens.
//
// Bounded work: a body that calls itself twice would be inlined 2^33 times. Whether a call needs
// inlining is memoised per (gate, call, arguments, expansion depth), and each public call may
// inline at most `kInlineStatementBudget` statements; past that a call stays a call, rebound like
// one met past the depth limit.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "kelm/game/eu4/gui/context/gui_kinds.h"
#include "kelm/game/eu4/gui/context/scripted_definitions.h"
#include "kelm/game/eu4/gui/context/scripted_expansion.h"
#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::game::eu4::gui::context {

inline constexpr std::size_t kInlineStatementBudget = 100000;

// (tooltip text, root, targets) -> the text to write.
using TooltipCallback =
    std::function<std::string(std::string_view text, const std::optional<std::string>& root, std::span<const std::string> targets)>;

using Statements = std::vector<script::parser::AstStatement>;

class ScopeRewriter {
 public:
  ScopeRewriter(const ScriptedDefinitions& definitions, std::vector<std::string> targets, std::optional<std::string> root,
                TooltipCallback tooltip = {});

  Statements rewrite(GateKind gate, std::span<const script::parser::AstStatement> statements, std::size_t expansion_depth);
  // None when a ROOT lies two or more scopes deep.
  std::optional<Statements> rebind_root(GateKind gate, std::span<const script::parser::AstStatement> statements,
                                        std::size_t scope_depth, std::size_t expansion_depth);

  // Whether rewriting the statement would change it; memoised per call.
  bool needs_rebinding(GateKind gate, std::size_t expansion_depth, const script::parser::AstStatement& statement);

  // Statements inlined by the last public call (its budget use).
  std::size_t inlined_statements() const { return inlined_; }

 private:
  struct Expansion {
    Statements body;
    std::size_t statements = 0;  // at every depth
  };
  using CallKey = std::tuple<GateKind, std::string, CallArguments>;

  // The call's body when it expands at that depth; kept per call, since one body is asked for at
  // every level of a nested expansion.
  const Expansion* expansion(GateKind gate, const script::parser::AstStatement& call, std::size_t depth);
  // The body to inline for the call at depth E: expandable, needing rebinding, within the budget.
  const Expansion* inlined_body(GateKind gate, const script::parser::AstStatement& call, std::size_t depth);

  void rewrite_into(Statements& out, GateKind gate, std::span<const script::parser::AstStatement> statements,
                    std::size_t depth);
  script::parser::AstStatement rewrite_assignment(GateKind gate, const script::parser::AstStatement& statement,
                                                  std::size_t depth);
  bool rebind_root_into(Statements& out, GateKind gate, std::span<const script::parser::AstStatement> statements,
                        std::size_t scope_depth, std::size_t depth);
  std::optional<script::parser::AstStatement> rebind_root_assignment(GateKind gate,
                                                                     const script::parser::AstStatement& statement,
                                                                     std::size_t scope_depth, std::size_t depth);

  const ScriptedDefinitions& definitions_;
  std::vector<std::string> targets_;
  std::optional<std::string> root_;
  TooltipCallback tooltip_;
  std::map<CallKey, std::unique_ptr<Expansion>> expansions_;  // null: does not expand
  std::map<std::tuple<GateKind, std::string, CallArguments, std::size_t>, bool> call_needs_;
  std::size_t inlined_ = 0;
};

// True when rewriting the statement would change it.
bool statement_needs_rebinding(ScopeRewriter& rewriter, GateKind gate, std::size_t expansion_depth,
                               const script::parser::AstStatement& statement);

}  // namespace kelm::game::eu4::gui::context

/*
 * Applies the GUI scope rules to localisation: bracket segments go through the token rules,
 * triggers through a ScopeRewriter with the same root.
 */
#include "kelm/game/eu4/gui/context/host_text.h"

#include "kelm/game/eu4/gui/context/scope_rewriter.h"
#include "kelm/game/eu4/gui/context/scope_tokens.h"

namespace kelm::game::eu4::gui::context {

// label_ is declared before root_, so it is copied before the move.
HostText::HostText(const ScriptedDefinitions& definitions, std::optional<std::string> root)
    : label_(root.value_or(std::string())), root_(std::move(root)), definitions_(definitions) {}

std::optional<std::string> HostText::head(std::string_view segment) const { return rebound_bracket_head(root_, segment); }

std::vector<script::parser::AstStatement> HostText::triggers(std::span<const script::parser::AstStatement> statements) const {
  // A fresh rewriter keeps this method const.
  ScopeRewriter rewriter(definitions_, {}, root_);
  return rewriter.rewrite(GateKind::Potential, statements, 0);
}

}  // namespace kelm::game::eu4::gui::context

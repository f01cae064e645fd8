#pragma once
// Shared by the GUI migration tests: parsing small texts and reading analysis records as text.

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/game/eu4/gui/context/action_context.h"
#include "kelm/game/eu4/gui/context/gui_scope.h"
#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::game::eu4::gui::testing {

inline script::parser::AstFile parse_text(std::string_view path, std::string_view text) {
  return script::parser::parse_clausewitz_content(path, text).first;
}

// Statements as the emitter writes them, so that expectations read as script.
inline std::string script_text(const std::vector<script::parser::AstStatement>& statements) {
  return script::emit::emit_statements(statements);
}

inline std::string scope_text(const context::GuiScope& scope) {
  using Kind = context::GuiScope::Kind;
  switch (scope.kind) {
    case Kind::Actor: return "Actor";
    case Kind::Host: return fmt::format("Host({})", context::host_kind_name(scope.host));
    case Kind::Derived: return fmt::format("Derived({}, {})", scope.text, scope.parent ? scope_text(*scope.parent) : "?");
    case Kind::EventTarget: return fmt::format("EventTarget({})", scope.text);
    case Kind::Literal: return fmt::format("Literal({})", scope.text);
    case Kind::Unresolved: return fmt::format("Unresolved({})", scope.text);
  }
  return "?";
}

// "path > to > key: text -> Scope"
inline std::vector<std::string> observation_texts(const std::vector<context::ScopeObservation>& observations) {
  std::vector<std::string> out;
  for (const auto& o : observations)
    out.push_back(fmt::format("{}: {} -> {}", fmt::join(o.path, " > "), o.text, scope_text(o.scope)));
  return out;
}

}  // namespace kelm::game::eu4::gui::testing

/*
 * Turns parsed statements and diagnostics into one-line strings that tests compare with literals.
 * Statement and value rendering call each other, so nested blocks become nested braces, and
 * scalars end the recursion. For example, `a = { b = 1 }` becomes `a={b=n:1}`.
 */
#pragma once
// Compact renderings of statements for test expectations (spans left out).

#include <string>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/eu4/script/parser/diagnostic.h"

namespace kelm::game::eu4::script::parser::testing {

// The quotes and the `n:` prefix keep kinds apart: `1` read as a number gives `n:1`, as a string
// `"1"`.
inline std::string render_scalar(const ScalarValue& v) {
  switch (v.kind()) {
    case ScalarValue::Kind::Identifier: return std::string(v.text());
    case ScalarValue::Kind::String: return "\"" + std::string(v.text()) + "\"";
    case ScalarValue::Kind::Number: return "n:" + std::string(v.text());
    case ScalarValue::Kind::Bool: return v.flag() ? "yes" : "no";
  }
  return "?";
}

// Declared ahead because `render_value` and this function are mutually recursive.
std::string render(std::span<const AstStatement> statements);

inline std::string render_value(const AstValue& v) {
  if (v.is_scalar()) return render_scalar(v.scalar());
  return "{" + render(v.items()) + "}";
}

inline std::string render(std::span<const AstStatement> statements) {
  std::string out;
  for (const auto& s : statements) {
    if (!out.empty()) out += ' ';
    if (s.is_assignment())
      out += std::string(s.key()) + "=" + render_value(s.value());
    else if (s.is_item())
      out += render_value(s.value());
    else
      out += "#" + std::string(s.text());
  }
  return out;
}

// Lets tests pass a braced list, as in `render({s})`.
inline std::string render(const std::vector<AstStatement>& statements) {
  return render(std::span<const AstStatement>(statements));
}

inline std::string render_codes(const std::vector<ParseDiagnostic>& diagnostics) {
  std::string out;
  for (const auto& d : diagnostics) {
    if (!out.empty()) out += ' ';
    out += std::string(parse_diagnostic_code_name(d.code));
    // Only a repair is marked; an isolation leaves no trace in the string.
    if (d.repair) out += "+r";
  }
  return out;
}

}  // namespace kelm::game::eu4::script::parser::testing

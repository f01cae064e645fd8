#pragma once
// Compact renderings of statements for test expectations (spans left out).

#include <string>
#include <vector>

#include "game/eu4/script/parser/ast.h"
#include "game/eu4/script/parser/diagnostic.h"

namespace kelm::game::eu4::script::parser::testing {

inline std::string render_scalar(const ScalarValue& v) {
  switch (v.kind()) {
    case ScalarValue::Kind::Identifier: return v.text();
    case ScalarValue::Kind::String: return "\"" + v.text() + "\"";
    case ScalarValue::Kind::Number: return "n:" + v.text();
    case ScalarValue::Kind::Bool: return v.flag() ? "yes" : "no";
  }
  return "?";
}

std::string render(const std::vector<AstStatement>& statements);

inline std::string render_value(const AstValue& v) {
  if (const auto* s = v.as_scalar()) return render_scalar(s->value);
  return "{" + render(v.as_block()->items) + "}";
}

inline std::string render(const std::vector<AstStatement>& statements) {
  std::string out;
  for (const auto& s : statements) {
    if (!out.empty()) out += ' ';
    if (const auto* a = s.as_assignment())
      out += a->key + "=" + render_value(a->value);
    else if (const auto* i = s.as_item())
      out += render_value(i->value);
    else
      out += "#" + s.as_comment()->text;
  }
  return out;
}

inline std::string render_codes(const std::vector<ParseDiagnostic>& diagnostics) {
  std::string out;
  for (const auto& d : diagnostics) {
    if (!out.empty()) out += ' ';
    out += std::string(parse_diagnostic_code_name(d.code));
    if (d.repair) out += "+r";
  }
  return out;
}

}  // namespace kelm::game::eu4::script::parser::testing

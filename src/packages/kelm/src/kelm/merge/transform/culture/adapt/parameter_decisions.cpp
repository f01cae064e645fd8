#include "kelm/merge/transform/culture/adapt/parameter_decisions.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace kelm::merge::transform::culture::adapt {
namespace {

using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;
using game::eu4::script::parser::ScalarValue;
using project::cultures::CultureParameterDecision;

struct DecisionWalk {
  std::span<const CultureParameterDecision> decisions;
  const game::eu4::cultures::CultureMapping& mapping;
  DecidedArguments& result;

  const CultureParameterDecision* decision_for(std::string_view callee, const AstStatement& argument) const {
    if (!argument.is_assignment() || !argument.value().is_scalar()) return nullptr;
    const ScalarValue& scalar = argument.value().scalar();
    const auto found = std::ranges::find_if(decisions, [&](const CultureParameterDecision& d) {
      return d.callee == callee && d.parameter == argument.key() && d.value == scalar.text();
    });
    return found == decisions.end() ? nullptr : &*found;
  }

  // The argument as decided: renamed when it follows and the culture is renamed; none when it
  // stays as written.
  std::optional<AstStatement> argument(std::string_view callee, const AstStatement& statement) {
    const CultureParameterDecision* decision = decision_for(callee, statement);
    if (!decision) return std::nullopt;
    const AstValue& value = statement.value();
    const auto target = mapping.find(decision->value);
    if (!decision->follow_rename || target == mapping.end()) {
      result.kept.push_back(value.span());
      return std::nullopt;
    }
    ++result.followed;
    const ScalarValue& scalar = value.scalar();
    AstValue renamed = AstValue::scalar(
        scalar.is_string() ? ScalarValue::string(target->second) : ScalarValue::identifier(target->second), value.span());
    return AstStatement::assignment(statement.key(), statement.key_span(), std::move(renamed), statement.span());
  }

  // The list with every decided argument of every call in it applied; none when nothing changed.
  std::optional<std::vector<AstStatement>> list(std::span<const AstStatement> statements, std::string_view callee) {
    std::optional<std::vector<AstStatement>> changed;
    for (std::size_t i = 0; i < statements.size(); ++i) {
      const AstStatement& statement = statements[i];
      std::optional<AstStatement> replaced = callee.empty() ? std::nullopt : argument(callee, statement);
      if (!replaced && statement.is_assignment() && statement.value().is_block()) {
        if (auto items = list(statement.value().items(), statement.key()))
          replaced = AstStatement::assignment(statement.key(), statement.key_span(),
                                              AstValue::block(std::move(*items), statement.value().span()),
                                              statement.span());
      }
      if (!replaced) continue;
      if (!changed) changed.emplace(statements.begin(), statements.end());
      (*changed)[i] = std::move(*replaced);
    }
    return changed;
  }
};

}  // namespace

DecidedArguments apply_parameter_decisions(const game::eu4::script::parser::AstFile& file,
                                           std::span<const CultureParameterDecision> decisions,
                                           const game::eu4::cultures::CultureMapping& mapping) {
  DecidedArguments result{file, 0, {}};
  if (decisions.empty()) return result;
  DecisionWalk walk{decisions, mapping, result};
  if (auto statements = walk.list(file.statements, {})) result.file.statements = std::move(*statements);
  return result;
}

void drop_kept_findings(std::vector<game::eu4::cultures::CultureFinding>& findings,
                        std::span<const game::eu4::script::parser::SpanRange> kept) {
  std::erase_if(findings, [&](const game::eu4::cultures::CultureFinding& finding) {
    return finding.location && std::ranges::find(kept, finding.location->span) != kept.end();
  });
}

}  // namespace kelm::merge::transform::culture::adapt

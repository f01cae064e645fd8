#include "kelm/merge/transform/culture/adapt/parameter_decisions.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelm::merge::transform::culture::adapt {
namespace {

constexpr std::string_view kAnyParameter;

// `text` with `culture` given its new name where it stands as the whole text or as the default
// of a token (named `parameter`, unless that is empty); none when it names it nowhere.
std::optional<std::string> renamed_text(std::string_view text, std::string_view parameter, std::string_view culture,
                                        std::string_view target) {
  if (text == culture) return parameter.empty() ? std::optional<std::string>(target) : std::nullopt;
  std::string out;
  bool changed = false;
  std::size_t piece = 0;
  for (std::size_t from = 0;; ++piece) {
    const std::size_t dollar = text.find('$', from);
    std::string_view current = text.substr(from, dollar == std::string_view::npos ? std::string_view::npos : dollar - from);
    const std::size_t bar = current.find('|');
    if (piece % 2 == 1 && bar != std::string_view::npos && current.substr(bar + 1) == culture &&
        (parameter.empty() || current.substr(0, bar) == parameter)) {
      out += current.substr(0, bar + 1);
      out += target;
      changed = true;
    } else {
      out += current;
    }
    if (dollar == std::string_view::npos) break;
    out += '$';
    from = dollar + 1;
  }
  return changed ? std::optional<std::string>(std::move(out)) : std::nullopt;
}

using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;
using game::eu4::script::parser::ScalarValue;
using project::cultures::CultureParameterDecision;

struct DecisionWalk {
  std::span<const CultureParameterDecision> decisions;
  const game::eu4::cultures::CultureMapping& mapping;
  DecidedArguments& result;

  // The value as decided: renamed when it follows and the culture is renamed; none when it
  // stays as written. `parameter` names the token whose default is decided, empty for an argument.
  std::optional<AstStatement> decided(const CultureParameterDecision& decision, std::string_view parameter,
                                      const AstStatement& statement) {
    const AstValue& value = statement.value();
    const ScalarValue& scalar = value.scalar();
    const auto target = mapping.find(decision.value);
    const std::string_view new_name = target == mapping.end() ? std::string_view(decision.value) : target->second;
    const auto text = renamed_text(scalar.text(), parameter, decision.value, new_name);
    if (!text) return std::nullopt;
    if (!decision.follow_rename || target == mapping.end()) {
      result.kept.push_back(value.span());
      return std::nullopt;
    }
    ++result.followed;
    AstValue renamed = AstValue::scalar(scalar.is_string() ? ScalarValue::string(*text) : ScalarValue::identifier(*text),
                                        value.span());
    return AstStatement::assignment(statement.key(), statement.key_span(), std::move(renamed), statement.span());
  }

  // A call's argument: the decision of the callee's parameter named by its key.
  std::optional<AstStatement> argument(std::string_view callee, const AstStatement& statement) {
    for (const CultureParameterDecision& d : decisions)
      if (d.callee == callee && d.parameter == statement.key())
        if (auto replaced = decided(d, kAnyParameter, statement)) return replaced;
    return std::nullopt;
  }

  // A value in the body of `definition`: the decisions of its own token defaults.
  std::optional<AstStatement> default_value(std::string_view definition, const AstStatement& statement) {
    for (const CultureParameterDecision& d : decisions)
      if (d.callee == definition)
        if (auto replaced = decided(d, d.parameter, statement)) return replaced;
    return std::nullopt;
  }

  // The list with every decided argument of every call in it applied, and every decided default
  // of the definition (a top-level key) it stands in; none when nothing changed.
  std::optional<std::vector<AstStatement>> list(std::span<const AstStatement> statements, std::string_view callee,
                                                std::string_view definition) {
    std::optional<std::vector<AstStatement>> changed;
    for (std::size_t i = 0; i < statements.size(); ++i) {
      const AstStatement& statement = statements[i];
      std::optional<AstStatement> replaced;
      if (statement.is_assignment() && statement.value().is_scalar()) {
        if (!callee.empty()) replaced = argument(callee, statement);
        if (!replaced && !definition.empty()) replaced = default_value(definition, statement);
      }
      if (!replaced && statement.is_assignment() && statement.value().is_block()) {
        const std::string_view inside = definition.empty() ? statement.key() : definition;
        if (auto items = list(statement.value().items(), statement.key(), inside))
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
  if (auto statements = walk.list(file.statements, {}, {})) result.file.statements = std::move(*statements);
  return result;
}

void drop_kept_findings(std::vector<game::eu4::cultures::CultureFinding>& findings,
                        std::span<const game::eu4::script::parser::SpanRange> kept) {
  std::erase_if(findings, [&](const game::eu4::cultures::CultureFinding& finding) {
    return finding.location && std::ranges::find(kept, finding.location->span) != kept.end();
  });
}

}  // namespace kelm::merge::transform::culture::adapt

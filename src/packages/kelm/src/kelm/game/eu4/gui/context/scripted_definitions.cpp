/*
 * Cuts the source text of top-level blocks out of script files and picks which list of texts a
 * call refers to. `collect_definitions` uses the parser only to find byte ranges; the stored
 * bodies are raw text, parameters still unresolved. `choose_definition` returns a view into the
 * maps, so the `ScriptedDefinitions` must outlive the result.
 */
#include "kelm/game/eu4/gui/context/scripted_definitions.h"

#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::game::eu4::gui::context {
namespace {

using script::parser::AstStatement;

bool is_utf8_boundary_at(std::string_view text, std::size_t offset) {
  if (offset > text.size()) return false;
  return offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

}  // namespace

DefinitionMap collect_definitions(std::span<const ScriptedFile> files) {
  DefinitionMap out;
  for (const ScriptedFile& file : files) {
    const auto parsed = script::parser::parse_clausewitz_content(file.path, file.text);
    for (const AstStatement& statement : parsed.first.statements) {
      if (!statement.is_assignment() || !statement.value().is_block()) continue;
      const auto span = statement.value().span();
      const std::size_t start = span.start.offset;
      const std::size_t end = span.end.offset;
      // The order check keeps `end - start` from wrapping around; the bounds test in the helper
      // keeps `substr` from throwing.
      if (end < start || !is_utf8_boundary_at(file.text, start) || !is_utf8_boundary_at(file.text, end)) continue;
      auto [entry, unused] = out.try_emplace(std::string(statement.key()));
      entry->second.emplace_back(file.text.substr(start, end - start));
    }
  }
  return out;
}

std::optional<ChosenDefinition> choose_definition(const ScriptedDefinitions& definitions, GateKind gate,
                                                  std::string_view key) {
  const auto effect = definitions.effects.find(key);
  const auto trigger = definitions.triggers.find(key);
  const bool has_effect = effect != definitions.effects.end();
  const bool has_trigger = trigger != definitions.triggers.end();
  // A name that is only an effect is chosen even under a trigger gate; `gate` decides only when
  // both exist.
  if (has_effect && (!has_trigger || gate == GateKind::Effect)) return ChosenDefinition{ScriptedKind::Effect, effect->second};
  if (has_trigger) return ChosenDefinition{ScriptedKind::Trigger, trigger->second};
  return std::nullopt;
}

}  // namespace kelm::game::eu4::gui::context

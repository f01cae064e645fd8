/*
 * Builds one province test per feature from its visibility conditions. For each feature it gathers
 * either the project's override or the shared and own potentials, then has the rewriter rebind
 * ROOT, and wraps the result in an AND. One failed rebinding ends the run, so callers must check
 * `failed` before using the blocks.
 */
#include "kelm/game/eu4/gui/decision/picker/picker_potential.h"

#include <string>

namespace kelm::game::eu4::gui::decision::picker {

using context::GateKind;

namespace {

Statements picker_feature_potential(const Feature& feature, std::span<const Gate> shared_gates, std::string_view mod,
                                    const GuiOverrides& overrides) {
  const std::string& widget = feature.widget_path.back().name;
  // An override replaces the whole condition, the shared ancestor gates included.
  if (const Statements* trigger = overrides.visibility_trigger(mod, widget)) return *trigger;
  Statements statements = gate_conditions_of_kind(shared_gates, GateKind::Potential);
  for (const Gate& gate : feature.gates) {
    // Gates owned by other widgets are skipped, since the ancestors' part comes from
    // `shared_gates`.
    if (gate.kind != GateKind::Potential || gate.owner != widget) continue;
    statements.insert(statements.end(), gate.statements.begin(), gate.statements.end());
  }
  return statements;
}

}  // namespace

PotentialBlocks picker_potential_blocks(std::span<const Feature> features, std::span<const Gate> shared_gates,
                                        std::string_view mod, const GuiOverrides& overrides,
                                        context::ScopeRewriter& rewriter) {
  PotentialBlocks out;
  for (const Feature& feature : features) {
    const Statements statements = picker_feature_potential(feature, shared_gates, mod, overrides);
    std::optional<Statements> rebound = rewriter.rebind_root(GateKind::Potential, statements, 0, 0);
    if (!rebound) {
      out.failed = true;
      break;
    }
    // A feature without conditions still gets an empty AND, so block i belongs to feature i.
    out.blocks.push_back(block_assignment("AND", std::move(*rebound)));
  }
  return out;
}

}  // namespace kelm::game::eu4::gui::decision::picker

/*
 * Indexes the named widgets, custom_gui definitions and scripted definitions of a set of files,
 * and extracts one button at a time as a Feature. The constructor fills the indexes and the later
 * methods only read them. extract looks up the definition and the widget of a name, finds the host
 * window, gathers gates from the outermost ancestor inward, and has an ActionContext analyse them
 * together with the effect. A lookup of a name that finds nothing, or more than one match, returns
 * an error text.
 */
#include "kelm/game/eu4/gui/feature_catalog.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/game/eu4/gui/host/documented_host.h"
#include "kelm/game/eu4/gui/widget/widget_selection.h"

namespace kelm::game::eu4::gui {
namespace {

using context::GateKind;
using script::parser::AstStatement;
using Statements = std::span<const AstStatement>;

// The statements of the first `key` assignment with a block value, or none.
std::optional<Statements> first_gate_block(Statements statements, std::string_view key) {
  // The result is a view into the given statements, so they must outlive it. A scalar such as
  // effect = yes is passed over, and a second block with the same key is ignored.
  for (const AstStatement& statement : statements)
    if (statement.is_assignment() && statement.key() == key && statement.value().is_block())
      return statement.value().items();
  return std::nullopt;
}

std::vector<AstStatement> copied_gate_statements(Statements statements) { return {statements.begin(), statements.end()}; }

}  // namespace

FeatureCatalog::FeatureCatalog(std::span<const GuiDocument> gui_documents,
                               std::span<const GuiDocument> custom_gui_documents,
                               std::span<const context::ScriptedFile> scripted_effect_files,
                               std::span<const context::ScriptedFile> scripted_trigger_files) {
  for (const GuiDocument& document : gui_documents) {
    std::vector<widget::WidgetPath> found = widget::named_widgets(document.path, document.statements);
    widgets_.insert(widgets_.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  for (const GuiDocument& document : custom_gui_documents) {
    for (const AstStatement& statement : document.statements) {
      // Entries without a block or a name could not be looked up later, so they are left out.
      if (!statement.is_assignment() || !statement.value().is_block()) continue;
      std::optional<std::string> name = widget::first_scalar_text(statement.value().items(), "name");
      if (!name) continue;
      // Definitions that share a name are all kept, so that definition() can report the ambiguity
      // with its files; names_ receives the name once, in order of first appearance.
      auto [entry, added] = definitions_.try_emplace(*name);
      if (added) names_.push_back(*name);
      entry->second.push_back(CustomGuiDefinition{std::string(statement.key()), std::string(document.path),
                                                  copied_gate_statements(statement.value().items())});
    }
  }
  scripted_.effects = context::collect_definitions(scripted_effect_files);
  scripted_.triggers = context::collect_definitions(scripted_trigger_files);
}

std::expected<const CustomGuiDefinition*, std::string> FeatureCatalog::definition(std::string_view name) const {
  const auto found = definitions_.find(name);
  if (found == definitions_.end()) return std::unexpected(fmt::format("`{}` has no custom_gui definition", name));
  const std::vector<CustomGuiDefinition>& candidates = found->second;
  // The pointer refers into definitions_, so it must not be used after the catalog is gone.
  if (candidates.size() == 1) return &candidates.front();
  std::vector<std::string_view> files;
  for (const CustomGuiDefinition& candidate : candidates) files.push_back(candidate.file);
  return std::unexpected(
      fmt::format("`{}` has {} custom_gui definitions: {}", name, candidates.size(), fmt::join(files, ", ")));
}

std::expected<const widget::WidgetPath*, std::string> FeatureCatalog::scripted_widget(std::string_view name) const {
  const std::vector<const widget::WidgetPath*> found = widget::scripted_widgets_named(widgets_, name);
  if (found.empty()) return std::unexpected(fmt::format("`{}` has no scripted widget", name));
  if (found.size() == 1) return found.front();
  std::vector<std::string_view> files;
  for (const widget::WidgetPath* candidate : found) files.push_back(candidate->file);
  return std::unexpected(fmt::format("`{}` matches {} scripted widgets: {}", name, found.size(), fmt::join(files, ", ")));
}

// The potentials of the scripted windows around the button, outermost first; an ancestor that
// has no single definition becomes a note instead.
void FeatureCatalog::add_ancestor_gates(const widget::WidgetPath& widget, Feature& feature) const {
  // The last node is the button itself, whose gates extract adds. Writing i + 1 < size also keeps
  // an empty path from wrapping around; with three nodes, nodes 0 and 1 are visited.
  for (std::size_t i = 0; i + 1 < widget.nodes.size(); ++i) {
    const widget::WidgetNode& node = widget.nodes[i];
    if (!node.scripted) continue;
    const auto ancestor = definition(node.name);
    if (!ancestor) {
      feature.notes.push_back(fmt::format("scripted ancestor: {}", ancestor.error()));
      continue;
    }
    if (const auto potential = first_gate_block((*ancestor)->statements, "potential"))
      feature.gates.push_back(Gate{node.name, copied_gate_statements(*potential), GateKind::Potential});
  }
}

std::expected<Feature, std::string> FeatureCatalog::extract(std::string_view name) const {
  const auto found = definition(name);
  if (!found) return std::unexpected(found.error());
  const CustomGuiDefinition& button = **found;
  if (button.key != "custom_button")
    return std::unexpected(fmt::format("`{}` is a `{}`; only `custom_button` actions are extracted", name, button.key));
  const auto widget = scripted_widget(name);
  if (!widget) return std::unexpected(widget.error());
  const widget::WidgetPath& path = **widget;

  Feature feature;
  // Walking from the button outward makes the nearest documented window the host when several
  // enclose it.
  for (auto node = path.nodes.rbegin(); node != path.nodes.rend(); ++node) {
    if (const auto kind = host::documented_host(path.file, node->name)) {
      feature.host_name = node->name;
      feature.host_kind = *kind;
      break;
    }
  }
  if (feature.host_name.empty())
    return std::unexpected(fmt::format("`{}` in `{}` is not under a documented host window", name, path.file));

  // Ancestor gates go in first, then the button's own potential and trigger, so the list runs from
  // the outside in. Notes about ancestors likewise come before those of the analysis, which are
  // appended at the end.
  add_ancestor_gates(path, feature);
  const std::string owner(name);
  if (const auto potential = first_gate_block(button.statements, "potential"))
    feature.gates.push_back(Gate{owner, copied_gate_statements(*potential), GateKind::Potential});
  if (const auto trigger = first_gate_block(button.statements, "trigger"))
    feature.gates.push_back(Gate{owner, copied_gate_statements(*trigger), GateKind::Trigger});
  // A missing effect block leaves the effect empty and is not an error.
  if (const auto effect = first_gate_block(button.statements, "effect")) feature.effect = copied_gate_statements(*effect);

  context::ActionContext analysis(scripted_, feature.host_kind);
  // The gates are observed in list order and the effect last; calls, observations and notes are
  // read once all of them have been seen.
  for (const Gate& gate : feature.gates) analysis.observe(gate.kind, gate.owner, gate.statements);
  analysis.observe(GateKind::Effect, name, feature.effect);
  feature.calls = analysis.calls();
  feature.observations = analysis.observations();
  feature.notes.insert(feature.notes.end(), analysis.notes().begin(), analysis.notes().end());

  feature.widget_file = path.file;
  feature.widget_path = path.nodes;
  feature.definition_file = button.file;
  feature.tooltip = widget::first_scalar_text(button.statements, "tooltip");
  return feature;
}

}  // namespace kelm::game::eu4::gui

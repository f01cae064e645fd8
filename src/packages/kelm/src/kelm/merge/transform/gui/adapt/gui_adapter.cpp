/*
 * Turns the custom buttons found in the scanned GUI sources into at most one record per mod. The
 * configuration is checked first, then the sources are scanned and catalogued, and the extracted
 * features are grouped by mod id before the loop over the mods builds the records. Features that
 * cannot be extracted or routed become notes, while a failed scan or a failed record ends the
 * whole run with an error and no partial list.
 */
#include "kelm/merge/transform/gui/adapt/gui_adapter.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

#include "kelm/game/eu4/gui/decision/decision_route.h"
#include "kelm/merge/transform/gui/adapt/gui_records.h"
#include "kelm/merge/transform/gui/adapt/gui_sources.h"
#include "kelm/merge/transform/gui/gui_overrides_config.h"

namespace kelm::merge::transform::gui::adapt {
namespace {

using error::MergeError;
using game::eu4::gui::Feature;
using game::eu4::gui::FeatureCatalog;
using game::eu4::gui::GuiDocument;
using game::eu4::gui::decision::RouteContext;
using game::eu4::gui::decision::RouteMod;

// Reads `config.mode` without testing it, so the caller must have ruled out an unset mode, as
// `prepare` does by returning an empty list first.
std::expected<void, MergeError> check_mode(const project::gui::GuiConfig& config) {
  using project::gui::GuiMode;
  if (*config.mode == GuiMode::Decisions) return {};
  const std::string_view shown = *config.mode == GuiMode::Window ? "Window" : "Mixed";
  return std::unexpected(
      MergeError::validation(std::nullopt, fmt::format("GUI mode {} is not implemented; use `decisions`", shown)));
}

std::vector<GuiDocument> document_views(const std::vector<AstFile>& files) {
  std::vector<GuiDocument> views;
  views.reserve(files.size());
  for (const AstFile& file : files) views.push_back({file.path, file.statements});
  return views;
}

std::vector<game::eu4::gui::context::ScriptedFile> scripted_views(const std::vector<DecodedSource>& sources) {
  std::vector<game::eu4::gui::context::ScriptedFile> views;
  views.reserve(sources.size());
  for (const DecodedSource& source : sources) views.push_back({source.path, source.text});
  return views;
}

// Hands the localisation over by move, which is why `sources` is not const: call this once per
// scan and do not read `sources.localisation` afterwards. `prepare` still uses other members of
// `sources` later.
RouteContext route_context(GuiSources& sources, const project::gui::GuiConfig& config) {
  return RouteContext{map_geography(sources.regions, sources.superregions), effective_localisation(std::move(sources.localisation)),
                      game::eu4::derived_localisation::CustomLocalisation(sources.custom_localisation),
                      gui_overrides_from_config(config)};
}

// Per mod: the features to migrate and the notes of what was kept.
struct ModFindings {
  std::vector<Feature> features;
  std::vector<std::string> kept;
};

// Every name with a `custom_button` definition, in the catalogue's order.
std::vector<std::string> button_names(const FeatureCatalog& catalog) {
  std::vector<std::string> names;
  for (const std::string& name : catalog.names()) {
    // The lookup is dereferenced unchecked: each name the catalogue lists must have an entry in
    // its definitions.
    const auto& definitions = catalog.definitions().find(name)->second;
    // One `custom_button` among several definitions of a name is enough to select it.
    if (std::ranges::any_of(definitions, [](const auto& d) { return d.key == "custom_button"; })) names.push_back(name);
  }
  return names;
}

// Sorts each button into the group of one mod by two different routes. An extracted feature goes
// to the mod that wins its definition file. A failed extraction has no feature and hence no
// definition file to look up, so its note goes to the mod that `button_owners` gives for the name.
std::map<std::string, ModFindings, std::less<>> extract_by_mod(const FeatureCatalog& catalog, const GuiSources& sources) {
  std::map<std::string, ModFindings, std::less<>> by_mod;
  for (const std::string& name : button_names(catalog)) {
    auto feature = catalog.extract(name);
    if (!feature) {
      const auto owner = sources.button_owners.find(name);
      // A name without an owner is filed under the empty string, a key that matches no mod with a
      // non-empty id.
      const std::string mod = owner == sources.button_owners.end() ? std::string() : owner->second;
      by_mod[mod].kept.push_back(fmt::format("kept in GUI: {}: {}", name, feature.error()));
      continue;
    }
    // A definition the base game wins is nobody's to migrate.
    const auto winner = sources.custom_gui_winners.find(feature->definition_file);
    if (winner != sources.custom_gui_winners.end()) by_mod[winner->second].features.push_back(std::move(*feature));
  }
  return by_mod;
}

// The descriptor's name, then the playset entry's, then the mod id.
std::string display_name(const kelm::input::resolve::ResolvedMod& mod) {
  // A descriptor whose name is empty counts as having none and falls through to the playset entry.
  if (mod.descriptor && !mod.descriptor->name.empty()) return mod.descriptor->name;
  if (mod.entry.name) return *mod.entry.name;
  return mod.steam_id_text;
}

}  // namespace

PreparedList GuiAdapter::prepare(const kelm::input::resolve::InputInventory& inputs, const TransformArguments& arguments,
                                 input::ReviewedInputReport reviewed) const {
  const project::gui::GuiConfig& config = arguments.project.gui;
  if (!config.mode) return std::vector<PreparedTransformation>{};
  if (auto mode = check_mode(config); !mode) return std::unexpected(std::move(mode.error()));
  // Without a custom GUI file of a mod, every feature would be dropped and every error filed
  // under the base game: nothing could reach a record.
  if (!mod_wins_custom_gui(inputs.documents)) return std::vector<PreparedTransformation>{};

  // Kept in a local because every record with a decision is given these same bindings.
  input::SourceBindings bindings = std::move(reviewed.bindings);
  auto sources = scan_gui_sources(inputs, bindings);
  if (!sources) return std::unexpected(std::move(sources.error()));
  const RouteContext context = route_context(*sources, config);
  const std::vector<GuiDocument> gui_documents = document_views(sources->gui_documents);
  const std::vector<GuiDocument> custom_documents = document_views(sources->custom_gui_documents);
  const FeatureCatalog catalog(gui_documents, custom_documents, scripted_views(sources->scripted_effects),
                               scripted_views(sources->scripted_triggers));
  auto by_mod = extract_by_mod(catalog, *sources);

  std::vector<PreparedTransformation> records;
  for (const auto& mod : inputs.mods) {
    const std::string& mod_id = mod.steam_id_text;
    ModFindings findings;
    // Taking the node out of the map lets the findings be moved rather than copied. It also means
    // that a mod id can be served once: a second entry with the same id would find nothing and be
    // skipped.
    if (auto found = by_mod.extract(mod_id)) findings = std::move(found.mapped());
    const std::vector<std::string> paths = keys_with_value(sources->custom_gui_winners, mod_id);
    if (findings.features.empty() && findings.kept.empty()) continue;
    // With notes alone there is nothing to route, but the mod still gets a record so that the
    // notes are reported.
    if (findings.features.empty()) {
      records.push_back(record_without_decision(mod_id, std::move(findings.kept), paths));
      continue;
    }
    auto route = game::eu4::gui::decision::decision_route(catalog, findings.features, RouteMod{mod_id, display_name(mod)}, context);
    // Appended before the decision is tested, so the actions the route kept are reported whether
    // or not a decision came out of it. They follow the extraction notes already in the list.
    for (auto& line : kept_action_lines(route.kept)) findings.kept.push_back(std::move(line));
    if (!route.decision) {
      records.push_back(record_without_decision(mod_id, std::move(findings.kept), paths));
      continue;
    }
    // The trees and bindings are passed without a move, since the mods still to come need them
    // too.
    const DecisionRecordInputs record_inputs{mod_id, paths, sources->custom_gui_trees, arguments.indent, bindings};
    auto record = record_with_decision(record_inputs, std::move(*route.decision), std::move(findings.kept));
    if (!record) return std::unexpected(std::move(record.error()));
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace kelm::merge::transform::gui::adapt

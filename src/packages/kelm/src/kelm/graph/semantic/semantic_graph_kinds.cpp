// The names of the semantic graph's kinds and the two tables that say where a resource
// reference points.

#include <array>
#include <utility>

#include "kelm/graph/semantic/semantic_graph.h"

namespace kelm::graph::semantic {

// These texts end up in the "kind" member of the JSON, and the page's script compares them
// literally, for instance to choose roots and to fold blocks. The switch has no default, so a
// compiler that warns about unhandled enumerators can point at a new kind; the return after it
// only serves values outside the enumeration.
std::string_view semantic_node_kind_text(SemanticNodeKind kind) {
  switch (kind) {
    case SemanticNodeKind::Family:
      return "family";
    case SemanticNodeKind::ContributorFile:
      return "contributor_file";
    case SemanticNodeKind::Definition:
      return "definition";
    case SemanticNodeKind::SemanticBlock:
      return "semantic_block";
    case SemanticNodeKind::ExternalTarget:
      return "external_target";
  }
  return "family";
}

// The page treats "contains" as the tree edge and maps each of the other four texts to a checkbox.
// A text it does not know is never shown, so a new kind needs an entry there as well.
std::string_view semantic_edge_kind_text(SemanticEdgeKind kind) {
  switch (kind) {
    case SemanticEdgeKind::Contains:
      return "contains";
    case SemanticEdgeKind::Overrides:
      return "overrides";
    case SemanticEdgeKind::ReferencesIntraFamily:
      return "references_intra_family";
    case SemanticEdgeKind::ReferencesCrossFamily:
      return "references_cross_family";
    case SemanticEdgeKind::ReferencesExternal:
      return "references_external";
  }
  return "contains";
}

// The lower-case spelling, which write_node puts into the "target_kind" member.
std::string_view external_target_kind_text(ExternalTargetKind kind) {
  switch (kind) {
    case ExternalTargetKind::Family:
      return "family";
    case ExternalTargetKind::Localisation:
      return "localisation";
    case ExternalTargetKind::AssetUi:
      return "asset_ui";
    case ExternalTargetKind::Unknown:
      return "unknown";
  }
  return "unknown";
}

// The same four kinds in a capitalised spelling, with "AssetUi" where external_target_kind_text
// gives "asset_ui". The two are not interchangeable: comparing a text of one with a text of the
// other never matches.
std::string_view external_target_kind_id_text(ExternalTargetKind kind) {
  switch (kind) {
    case ExternalTargetKind::Family:
      return "Family";
    case ExternalTargetKind::Localisation:
      return "Localisation";
    case ExternalTargetKind::AssetUi:
      return "AssetUi";
    case ExternalTargetKind::Unknown:
      return "Unknown";
  }
  return "Unknown";
}

namespace {

using KindFamily = std::pair<std::string_view, std::string_view>;

// Spelled out because the path does not follow from the kind by a rule: "advisor_type_definition"
// leads to "common/advisortypes" and "idea_group_definition" to "common/ideas". The size must be
// kept in step with the rows. Too many rows fail to compile, but too few leave empty pairs at the
// end, and an empty kind would then match one of them and yield an empty family.
constexpr std::array<KindFamily, 35> kResourceKindFamilies{{
    {"age_definition", "common/ages"},
    {"tile_definition", "map/random/tiles"},
    {"fervor_definition", "common/fervor"},
    {"decree_definition", "common/decrees"},
    {"random_name_table", "map/random_names"},
    {"culture_definition", "common/cultures"},
    {"cb_type_definition", "common/cb_types"},
    {"advisor_definition", "history/advisors"},
    {"building_definition", "common/buildings"},
    {"province_name_table", "common/province_names"},
    {"random_map_scenario", "map/random/scenarios"},
    {"holy_order_definition", "common/holy_orders"},
    {"custom_gui_definition", "common/custom_gui"},
    {"idea_group_definition", "common/ideas"},
    {"technology_definition", "common/technologies"},
    {"golden_bull_definition", "common/golden_bulls"},
    {"achievement_definition", "common/achievements"},
    {"institution_definition", "common/institutions"},
    {"isolationism_definition", "common/isolationism"},
    {"advisor_type_definition", "common/advisortypes"},
    {"great_project_definition", "common/great_projects"},
    {"naval_doctrine_definition", "common/naval_doctrines"},
    {"event_modifier_definition", "common/event_modifiers"},
    {"professionalism_definition", "common/professionalism"},
    {"powerprojection_definition", "common/powerprojection"},
    {"government_rank_definition", "common/government_ranks"},
    {"government_name_definition", "common/government_names"},
    {"scripted_trigger_definition", "common/scripted_triggers"},
    {"defender_of_faith_definition", "common/defender_of_faith"},
    {"diplomatic_action_definition", "common/diplomatic_actions"},
    {"subject_type_upgrade_definition", "common/subject_type_upgrades"},
    {"flagship_modification_definition", "common/flagship_modifications"},
    {"new_diplomatic_action_definition", "common/new_diplomatic_actions"},
    {"federation_advancement_definition", "common/federation_advancements"},
    {"province_triggered_modifier_definition", "common/province_triggered_modifiers"},
}};

// Kinds of references rather than of definitions, so "culture" stands here and
// "culture_definition" in the table above, both leading to "common/cultures". Several kinds may
// share a family: "first" and "second" both give "common/country_tags", and "location" and
// "province_id" both give "history/provinces".
constexpr std::array<KindFamily, 14> kReferenceKindFamilies{{
    {"area", "map/area"},
    {"first", "common/country_tags"},
    {"second", "common/country_tags"},
    {"region", "map/region"},
    {"estate", "common/estates"},
    {"culture", "common/cultures"},
    {"religion", "common/religions"},
    {"location", "history/provinces"},
    {"province_id", "history/provinces"},
    {"continent", "map/continent"},
    {"superregion", "map/superregion"},
    {"provincegroup", "map/provincegroup"},
    {"technology_group", "common/technology"},
    {"government_reform", "common/government_reforms"},
}};

// Kinds that point at an asset and therefore carry no family path. A kind should stand in one list
// only, since reference_kind_target stops at the first table that holds it.
constexpr std::array<std::string_view, 7> kAssetKinds{
    "gfx", "icon", "button_gfx", "marker_sprite", "tile_color_rgb", "tile_color_group", "unit_sprite_start",
};

// Consulted last, so a kind that is missing here as well ends as Unknown.
constexpr std::array<std::string_view, 4> kLocalisationKinds{
    "localisation", "custom_tooltip", "scenario_name_key", "province_name_literal",
};

// A linear scan with exact, case-sensitive comparison; with a repeated kind the first row wins.
// The returned view points at a string literal of the table, so it stays valid for the whole run
// and does not depend on the argument.
template <std::size_t N>
std::optional<std::string_view> lookup(const std::array<KindFamily, N>& table, std::string_view kind) {
  for (const auto& [k, family] : table) {
    if (k == kind) return family;
  }
  return std::nullopt;
}

// The counterpart of lookup for lists without a family, where membership is the whole answer.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view kind) {
  for (const auto k : list) {
    if (k == kind) return true;
  }
  return false;
}

}  // namespace

// Reads only the definition kinds, so "culture" gives nothing while "culture_definition" gives
// "common/cultures". Callers must handle the empty result.
std::optional<std::string_view> resource_kind_family(std::string_view kind) {
  return lookup(kResourceKindFamilies, kind);
}

// Always gives an answer, unlike resource_kind_family, and sets the family text only for the
// Family class. For example "region" gives Family with "map/region", "icon" gives AssetUi with an
// empty text, and a kind in none of the tables gives Unknown with an empty text.
ReferenceTargetClass reference_kind_target(std::string_view kind) {
  if (const auto family = lookup(kReferenceKindFamilies, kind)) return {ExternalTargetKind::Family, *family};
  if (listed(kAssetKinds, kind)) return {ExternalTargetKind::AssetUi, {}};
  if (listed(kLocalisationKinds, kind)) return {ExternalTargetKind::Localisation, {}};
  return {ExternalTargetKind::Unknown, {}};
}

}  // namespace kelm::graph::semantic

/*
 * Maps the id of a content family to the extractor that reads its files. Extractor objects with
 * static storage are configured first, kTable pairs them with ids, and both the hash map used for
 * lookups and the list of served ids are derived from kTable, so the two agree. To add a family,
 * define or reuse an extractor, add a row to kTable and raise its size. An id without a row gives
 * a null pointer, which the caller has to handle.
 */
#include "kelm/game/eu4/script/extractors/extractor_dispatch.h"

#include <array>
#include <string>
#include <unordered_map>

#include "kelm/game/eu4/script/extractors/configurable_extractors.h"
#include "kelm/game/eu4/script/extractors/definition_extractors.h"
#include "kelm/game/eu4/script/extractors/history_extractors.h"
#include "kelm/game/eu4/script/extractors/random_map_extractors.h"
#include "kelm/game/eu4/script/extractors/reference_extractors.h"
#include "kelm/game/eu4/script/extractors/technology_extractors.h"

namespace kelm::game::eu4::script::extractors {
namespace {

using Form = TopLevelNamedBlockExtractor::NameRule::Form;
using NameRule = TopLevelNamedBlockExtractor::NameRule;
using BlockKind = ScalarBlockRefExtractor::BlockKind;

// Passed where a table takes no scalar or list keys. Nothing is ever found in an empty span, so
// the matching branch of the extractor stays inactive.
constexpr std::span<const std::string_view> kNone{};
// Keys that name icons, texts and tooltips of a definition.
constexpr std::array<std::string_view, 6> kL1 = {"cost_type", "gfx", "icon", "localization", "tooltip", "custom_tooltip"};
// The six keys of kL1 plus button_gfx. The lists are separate arrays, so a key added to kL1 does
// not appear here by itself.
constexpr std::array<std::string_view, 7> kNavalDoctrineKeys = {"button_gfx", "cost_type", "gfx", "icon", "localization", "tooltip", "custom_tooltip"};
// Again the kL1 keys, here with marker_sprite and unit_sprite_start added. Order has no effect,
// because the list is only searched for membership.
constexpr std::array<std::string_view, 8> kProfessionalismKeys = {"cost_type", "gfx", "icon", "localization", "tooltip", "custom_tooltip", "marker_sprite", "unit_sprite_start"};
// Used as a list key: mechanics = { a b } is recorded as (mechanics, a) and (mechanics, b).
constexpr std::array<std::string_view, 1> kMechanics = {"mechanics"};

// With both key lists empty, these tables record just one thing: the key of each top-level block
// that is not a keyword, under the kind given here. The number in each name pairs the object with
// its row in kTable, so exchanging two rows or two numbers would file names under the wrong kind
// without any compile error.
const NamedDefinitionTable kNamed0{"gfx_definition", kNone, kNone};
const NamedDefinitionTable kNamed1{"music_definition", kNone, kNone};
const NamedDefinitionTable kNamed2{"sound_definition", kNone, kNone};
// This object and the next share one kind, so names from "interface" and "common/interface" end up
// together.
const NamedDefinitionTable kNamed3{"interface_definition", kNone, kNone};
const NamedDefinitionTable kNamed4{"interface_definition", kNone, kNone};
const NamedDefinitionTable kNamed5{"tutorial_definition", kNone, kNone};
const NamedDefinitionTable kNamed6{"mission_definition", kNone, kNone};
const NamedDefinitionTable kNamed7{"userdir_definition", kNone, kNone};
const NamedDefinitionTable kNamed8{"trigger_profile_definition", kNone, kNone};
const NamedDefinitionTable kNamed9{"tweakergui_assets_definition", kNone, kNone};
const NamedDefinitionTable kNamed10{"customizable_localization_definition", kNone, kNone};
// In a map/area file, abc = { 1 2 } is recorded as (area_definition, abc). The numbers inside are
// ignored, since no list key is configured.
const NamedDefinitionTable kNamed11{"area_definition", kNone, kNone};
const NamedDefinitionTable kNamed12{"region_definition", kNone, kNone};
const NamedDefinitionTable kNamed13{"superregion_definition", kNone, kNone};
const NamedDefinitionTable kNamed14{"continent_definition", kNone, kNone};
const NamedDefinitionTable kNamed15{"provincegroup_definition", kNone, kNone};
const NamedDefinitionTable kNamed16{"lakes_definition", kNone, kNone};
const NamedDefinitionTable kNamed17{"climate_definition", kNone, kNone};
const NamedDefinitionTable kNamed18{"seasons_definition", kNone, kNone};
const NamedDefinitionTable kNamed19{"terrain_definition", kNone, kNone};
const NamedDefinitionTable kNamed20{"positions_definition", kNone, kNone};
const NamedDefinitionTable kNamed21{"trade_winds_definition", kNone, kNone};
const NamedDefinitionTable kNamed22{"ambient_object_definition", kNone, kNone};
const NamedDefinitionTable kNamed23{"age_definition", kNone, kNone};
// The top-level test means that only the outer block is recorded as a group; blocks nested inside
// it add nothing.
const NamedDefinitionTable kNamed24{"idea_group_definition", kNone, kNone};
const NamedDefinitionTable kNamed25{"custom_ideas_definition", kNone, kNone};
const NamedDefinitionTable kNamed26{"building_definition", kNone, kNone};
const NamedDefinitionTable kNamed27{"great_project_definition", kNone, kNone};
const NamedDefinitionTable kNamed28{"institution_definition", kNone, kNone};
const NamedDefinitionTable kNamed29{"advisor_type_definition", kNone, kNone};
const NamedDefinitionTable kNamed30{"cb_type_definition", kNone, kNone};
const NamedDefinitionTable kNamed31{"wargoal_types_definition", kNone, kNone};
// Two objects with the same kind again: "common/on_actions" and "events/common/on_actions" both
// feed on_action_definition.
const NamedDefinitionTable kNamed32{"on_action_definition", kNone, kNone};
const NamedDefinitionTable kNamed33{"on_action_definition", kNone, kNone};
const NamedDefinitionTable kNamed34{"scripted_effect_definition", kNone, kNone};
const NamedDefinitionTable kNamed35{"scripted_trigger_definition", kNone, kNone};
const NamedDefinitionTable kNamed36{"scripted_functions_definition", kNone, kNone};
// Kinds are plain strings that follow no single pattern: this one is singular, the next is
// static_modifiers_definition. Code that searches for a kind must use the exact spelling, and a
// changed spelling here creates a different kind.
const NamedDefinitionTable kNamed37{"event_modifier_definition", kNone, kNone};
const NamedDefinitionTable kNamed38{"static_modifiers_definition", kNone, kNone};
const NamedDefinitionTable kNamed39{"timed_modifiers_definition", kNone, kNone};
const NamedDefinitionTable kNamed40{"opinion_modifiers_definition", kNone, kNone};
const NamedDefinitionTable kNamed41{"triggered_modifier_definition", kNone, kNone};
const NamedDefinitionTable kNamed42{"province_triggered_modifier_definition", kNone, kNone};
const NamedDefinitionTable kNamed43{"diplomatic_action_definition", kNone, kNone};
const NamedDefinitionTable kNamed44{"governments_definition", kNone, kNone};
const NamedDefinitionTable kNamed45{"government_name_definition", kNone, kNone};
const NamedDefinitionTable kNamed46{"government_rank_definition", kNone, kNone};
const NamedDefinitionTable kNamed47{"government_reform_definition", kNone, kNone};
const NamedDefinitionTable kNamed48{"graphicalculturetype_definition", kNone, kNone};
const NamedDefinitionTable kNamed49{"tradegoods_definition", kNone, kNone};
const NamedDefinitionTable kNamed50{"tradenodes_definition", kNone, kNone};
const NamedDefinitionTable kNamed51{"trade_companies_definition", kNone, kNone};
const NamedDefinitionTable kNamed52{"tradecompany_investments_definition", kNone, kNone};
const NamedDefinitionTable kNamed53{"trading_policies_definition", kNone, kNone};
const NamedDefinitionTable kNamed54{"centers_of_trade_definition", kNone, kNone};
const NamedDefinitionTable kNamed55{"colonial_regions_definition", kNone, kNone};
const NamedDefinitionTable kNamed56{"prices_definition", kNone, kNone};
const NamedDefinitionTable kNamed57{"natives_definition", kNone, kNone};
const NamedDefinitionTable kNamed58{"insults_definition", kNone, kNone};
const NamedDefinitionTable kNamed59{"alerts_definition", kNone, kNone};
const NamedDefinitionTable kNamed60{"ai_army_definition", kNone, kNone};
const NamedDefinitionTable kNamed61{"ai_attitudes_definition", kNone, kNone};
const NamedDefinitionTable kNamed62{"ai_personalities_definition", kNone, kNone};
const NamedDefinitionTable kNamed63{"ruler_personalities_definition", kNone, kNone};
const NamedDefinitionTable kNamed64{"leader_personalities_definition", kNone, kNone};
const NamedDefinitionTable kNamed65{"ancestor_personalities_definition", kNone, kNone};
const NamedDefinitionTable kNamed66{"revolution_definition", kNone, kNone};
const NamedDefinitionTable kNamed67{"revolt_triggers_definition", kNone, kNone};
const NamedDefinitionTable kNamed68{"incidents_definition", kNone, kNone};
const NamedDefinitionTable kNamed69{"imperial_incidents_definition", kNone, kNone};
const NamedDefinitionTable kNamed70{"imperial_reforms_definition", kNone, kNone};
const NamedDefinitionTable kNamed71{"religious_reforms_definition", kNone, kNone};
const NamedDefinitionTable kNamed72{"religious_conversions_definition", kNone, kNone};
const NamedDefinitionTable kNamed73{"estates_preload_definition", kNone, kNone};
const NamedDefinitionTable kNamed74{"estate_crown_land_definition", kNone, kNone};
// The kind and the family id in kTable both carry this spelling of the word. They are separate
// strings, so changing one does not change the other.
const NamedDefinitionTable kNamed75{"historial_lucky_definition", kNone, kNone};
const NamedDefinitionTable kNamed76{"achievement_definition", kNone, kNone};
const NamedDefinitionTable kNamed77{"client_states_definition", kNone, kNone};
const NamedDefinitionTable kNamed78{"country_colors_definition", kNone, kNone};
const NamedDefinitionTable kNamed79{"custom_country_colors_definition", kNone, kNone};
const NamedDefinitionTable kNamed80{"dynasty_colors_definition", kNone, kNone};
const NamedDefinitionTable kNamed81{"region_colors_definition", kNone, kNone};
const NamedDefinitionTable kNamed82{"units_display_definition", kNone, kNone};
// The L1 tables also record the kL1 keys wherever they have a scalar value. In abc = { icon = x }
// the outer block gives (fervor_definition, abc) and the inner line gives (icon, x).
const NamedDefinitionTable kNamedL1_0{"fervor_definition", kL1, kNone};
const NamedDefinitionTable kNamedL1_1{"decree_definition", kL1, kNone};
const NamedDefinitionTable kNamedL1_2{"holy_order_definition", kL1, kNone};
const NamedDefinitionTable kNamedL1_3{"isolationism_definition", kL1, kNone};
const NamedDefinitionTable kNamedL1_4{"powerprojection_definition", kL1, kNone};
const NamedDefinitionTable kNamedL1_5{"defender_of_faith_definition", kL1, kNone};
const NamedDefinitionTable kNamedL1_6{"subject_type_upgrade_definition", kL1, kNone};
const NamedDefinitionTable kNamedL1_7{"flagship_modification_definition", kL1, kNone};
// The one table here with a list key: besides the bull's own key and the kL1 scalars, it records
// each scalar item of a mechanics block.
const NamedDefinitionTable kGoldenBulls{"golden_bull_definition", kL1, kMechanics};
const NamedDefinitionTable kNavalDoctrines{"naval_doctrine_definition", kNavalDoctrineKeys, kNone};
const NamedDefinitionTable kProfessionalism{"professionalism_definition", kProfessionalismKeys, kNone};

// From here on the key itself serves as the recorded kind: type = x gives (type, x). These
// extractors record no definitions, so the key of a top-level block in such a file leaves no
// trace.
constexpr std::array<std::string_view, 2> kScalarKeys0 = {"unit_type", "type"};
const ScalarRefExtractor kScalar0{kScalarKeys0};
constexpr std::array<std::string_view, 2> kScalarKeys1 = {"demands_description", "gfx_type"};
const ScalarRefExtractor kScalar1{kScalarKeys1};
// All six keys are matched on their own, whatever block they stand in. A block value under one of
// them is ignored; only scalars are recorded.
constexpr std::array<std::string_view, 6> kScalarKeys2 = {"sprite", "copy_from", "diplomacy_subject_sprite", "subject_opinion_modifier", "diplomacy_overlord_sprite", "overlord_opinion_modifier"};
const ScalarRefExtractor kScalar2{kScalarKeys2};
constexpr std::array<std::string_view, 3> kScalarKeys3 = {"tooltip", "has_state_edict", "custom_trigger_tooltip"};
const ScalarRefExtractor kScalar3{kScalarKeys3};
constexpr std::array<std::string_view, 3> kScalarKeys4 = {"estate", "tooltip", "custom_tooltip"};
const ScalarRefExtractor kScalar4{kScalarKeys4};
// General words such as name and type are accepted at any depth, because ScalarRefExtractor does
// not look at the scope. Adding a common word to such a list therefore picks up every scalar with
// that key in the family's files.
constexpr std::array<std::string_view, 5> kScalarKeys5 = {"name", "type", "estate", "power_type", "mechanic_type"};
const ScalarRefExtractor kScalar5{kScalarKeys5};
constexpr std::array<std::string_view, 4> kScalarKeys6 = {"issue", "estate", "custom_tooltip", "parliament_action"};
const ScalarRefExtractor kScalar6{kScalarKeys6};

constexpr std::array<std::string_view, 4> kEstateScalars = {"independence_government", "starting_reform", "custom_name", "custom_desc"};
// Here the block key and the recorded kind are the same: agendas = { a b } gives (agendas, a) and
// (agendas, b).
constexpr std::array<BlockKind, 2> kEstateBlocks = {BlockKind{"agendas", "agendas"}, BlockKind{"privileges", "privileges"}};
const ScalarBlockRefExtractor kEstates{kEstateScalars, kEstateBlocks};
constexpr std::array<std::string_view, 3> kDisasterScalars = {"on_start", "on_end", "has_disaster"};
// Both block keys are recorded under the single kind "event". Only values are taken from the
// items, so random_events = { 100 = x.1 } gives (event, x.1) and the 100 is dropped.
constexpr std::array<BlockKind, 2> kDisasterBlocks = {BlockKind{"events", "event"}, BlockKind{"random_events", "event"}};
const ScalarBlockRefExtractor kDisasters{kDisasterScalars, kDisasterBlocks};

constexpr std::array<std::string_view, 1> kMonarchPower = {"monarch_power"};
// A rule with the Key form uses the block's key unchanged, so its affix is not read and stays
// empty.
constexpr std::array<NameRule, 1> kLocalisationRule = {NameRule{Form::Key, "", "localisation"}};
// A top-level block abc gives two records: (localisation, abc) and (localisation_influence,
// abc_influence).
constexpr std::array<NameRule, 2> kFactionRules = {NameRule{Form::Key, "", "localisation"},
                                                   NameRule{Form::Suffix, "_influence", "localisation_influence"}};
// Three records for each block: for abc they are abc, desc_abc and abc_modifier, each under its
// own kind. The description text is a prefix form here but a suffix form in kDescSuffixRules,
// though both use the kind localisation_desc.
constexpr std::array<NameRule, 3> kChurchAspectRules = {NameRule{Form::Key, "", "localisation"},
                                                        NameRule{Form::Prefix, "desc_", "localisation_desc"},
                                                        NameRule{Form::Suffix, "_modifier", "localisation_modifier"}};
constexpr std::array<NameRule, 2> kDescSuffixRules = {NameRule{Form::Key, "", "localisation"},
                                                      NameRule{Form::Suffix, "_desc", "localisation_desc"}};
// These extractors record the text keys derived from a block, not a definition kind of their own.
// A keyword as the block's key is skipped, as in the named tables.
const TopLevelNamedBlockExtractor kHegemons{kLocalisationRule, kNone};
// Scalar keys come into play only where the block rule does not apply: monarch_power = x inside a
// faction gives (monarch_power, x).
const TopLevelNamedBlockExtractor kFactions{kFactionRules, kMonarchPower};
const TopLevelNamedBlockExtractor kPolicies{kLocalisationRule, kMonarchPower};
const TopLevelNamedBlockExtractor kChurchAspects{kChurchAspectRules, kNone};
// Shares its rules with kPersonalDeities below, so a change to kDescSuffixRules affects both
// families.
const TopLevelNamedBlockExtractor kFetishistCults{kDescSuffixRules, kNone};
const TopLevelNamedBlockExtractor kPersonalDeities{kDescSuffixRules, kNone};

// The dedicated extractors hold no data; one instance each serves every file of its families.
const EventsExtractor kEvents;
// Serves two rows of kTable, "decisions" and "events/decisions". Sharing one object is possible
// because extract is const and the class has no fields.
const DecisionsExtractor kDecisions;
const CulturesExtractor kCultures;
const CountriesExtractor kCountries;
const CountryTagsExtractor kCountryTags;
const CustomGuiExtractor kCustomGui;
const ReligionsExtractor kReligions;
const BookmarksExtractor kBookmarks;
// Not to be confused with the next object: this one belongs to "common/technologies", while
// kTechnologyGroups belongs to "common/technology".
const TechnologiesExtractor kTechnologies;
const TechnologyGroupsExtractor kTechnologyGroups;
const PeaceTreatiesExtractor kPeaceTreaties;
const ProvinceNamesExtractor kProvinceNames;
const EstatePrivilegesExtractor kEstatePrivileges;
const MercenaryCompaniesExtractor kMercenaryCompanies;
const GovernmentMechanicsExtractor kGovernmentMechanics;
// Also used for two rows, "common/new_diplomatic_actions" and
// "events/common/new_diplomatic_actions".
const NewDiplomaticActionsExtractor kNewDiplomaticActions;
const FederationAdvancementsExtractor kFederationAdvancements;
const WarsExtractor kWars;
const AdvisorHistoryExtractor kAdvisorHistory;
const CountryHistoryExtractor kCountryHistory;
const ProvinceHistoryExtractor kProvinceHistory;
const DiplomacyHistoryExtractor kDiplomacyHistory;
const RandomMapNamesExtractor kRandomMapNames;
const RandomMapTilesExtractor kRandomMapTiles;
const RandomMapScenariosExtractor kRandomMapScenarios;

// One row of the table. The pointer does not own the extractor; it refers to one of the
// namespace-scope objects above, which last until the program ends.
struct Entry {
  std::string_view id;
  const ResourceExtractor* extractor;
};

// The size is written by hand and must equal the number of rows. One row too many fails to
// compile, but one too few leaves a final entry with an empty id and a null extractor, which would
// then show up in kIds and in the map. Only the addresses of the extractors are needed here, so
// the table can be constexpr although the extractor objects are merely const. Row order matters
// only for the order of kIds.
constexpr std::array<Entry, 136> kTable = {{
    Entry{"gfx", &kNamed0},
    Entry{"music", &kNamed1},
    Entry{"sound", &kNamed2},
    Entry{"interface", &kNamed3},
    Entry{"common/interface", &kNamed4},
    Entry{"tutorial", &kNamed5},
    Entry{"missions", &kNamed6},
    Entry{"userdir.txt", &kNamed7},
    Entry{"trigger_profile.txt", &kNamed8},
    Entry{"tweakergui_assets", &kNamed9},
    Entry{"customizable_localization", &kNamed10},
    Entry{"map/area", &kNamed11},
    Entry{"map/region", &kNamed12},
    Entry{"map/superregion", &kNamed13},
    Entry{"map/continent", &kNamed14},
    Entry{"map/provincegroup", &kNamed15},
    Entry{"map/lakes", &kNamed16},
    Entry{"map/climate", &kNamed17},
    Entry{"map/seasons", &kNamed18},
    Entry{"map/terrain", &kNamed19},
    Entry{"map/positions", &kNamed20},
    Entry{"map/trade_winds", &kNamed21},
    Entry{"map/ambient_object", &kNamed22},
    Entry{"common/ages", &kNamed23},
    Entry{"common/ideas", &kNamed24},
    Entry{"common/custom_ideas", &kNamed25},
    Entry{"common/buildings", &kNamed26},
    Entry{"common/great_projects", &kNamed27},
    Entry{"common/institutions", &kNamed28},
    Entry{"common/advisortypes", &kNamed29},
    Entry{"common/cb_types", &kNamed30},
    Entry{"common/wargoal_types", &kNamed31},
    Entry{"common/on_actions", &kNamed32},
    Entry{"events/common/on_actions", &kNamed33},
    Entry{"common/scripted_effects", &kNamed34},
    Entry{"common/scripted_triggers", &kNamed35},
    Entry{"common/scripted_functions", &kNamed36},
    Entry{"common/event_modifiers", &kNamed37},
    Entry{"common/static_modifiers", &kNamed38},
    Entry{"common/timed_modifiers", &kNamed39},
    Entry{"common/opinion_modifiers", &kNamed40},
    Entry{"common/triggered_modifiers", &kNamed41},
    Entry{"common/province_triggered_modifiers", &kNamed42},
    Entry{"common/diplomatic_actions", &kNamed43},
    Entry{"common/governments", &kNamed44},
    Entry{"common/government_names", &kNamed45},
    Entry{"common/government_ranks", &kNamed46},
    Entry{"common/government_reforms", &kNamed47},
    Entry{"common/graphicalculturetype", &kNamed48},
    Entry{"common/tradegoods", &kNamed49},
    Entry{"common/tradenodes", &kNamed50},
    Entry{"common/trade_companies", &kNamed51},
    Entry{"common/tradecompany_investments", &kNamed52},
    Entry{"common/trading_policies", &kNamed53},
    Entry{"common/centers_of_trade", &kNamed54},
    Entry{"common/colonial_regions", &kNamed55},
    Entry{"common/prices", &kNamed56},
    Entry{"common/natives", &kNamed57},
    Entry{"common/insults", &kNamed58},
    Entry{"common/alerts", &kNamed59},
    Entry{"common/ai_army", &kNamed60},
    Entry{"common/ai_attitudes", &kNamed61},
    Entry{"common/ai_personalities", &kNamed62},
    Entry{"common/ruler_personalities", &kNamed63},
    Entry{"common/leader_personalities", &kNamed64},
    Entry{"common/ancestor_personalities", &kNamed65},
    Entry{"common/revolution", &kNamed66},
    Entry{"common/revolt_triggers", &kNamed67},
    Entry{"common/incidents", &kNamed68},
    Entry{"common/imperial_incidents", &kNamed69},
    Entry{"common/imperial_reforms", &kNamed70},
    Entry{"common/religious_reforms", &kNamed71},
    Entry{"common/religious_conversions", &kNamed72},
    Entry{"common/estates_preload", &kNamed73},
    Entry{"common/estate_crown_land", &kNamed74},
    Entry{"common/historial_lucky", &kNamed75},
    Entry{"common/achievements", &kNamed76},
    Entry{"common/client_states", &kNamed77},
    Entry{"common/country_colors", &kNamed78},
    Entry{"common/custom_country_colors", &kNamed79},
    Entry{"common/dynasty_colors", &kNamed80},
    Entry{"common/region_colors", &kNamed81},
    Entry{"common/units_display", &kNamed82},
    Entry{"common/fervor", &kNamedL1_0},
    Entry{"common/decrees", &kNamedL1_1},
    Entry{"common/holy_orders", &kNamedL1_2},
    Entry{"common/isolationism", &kNamedL1_3},
    Entry{"common/powerprojection", &kNamedL1_4},
    Entry{"common/defender_of_faith", &kNamedL1_5},
    Entry{"common/subject_type_upgrades", &kNamedL1_6},
    Entry{"common/flagship_modifications", &kNamedL1_7},
    Entry{"common/golden_bulls", &kGoldenBulls},
    Entry{"common/naval_doctrines", &kNavalDoctrines},
    Entry{"common/professionalism", &kProfessionalism},
    Entry{"common/units", &kScalar0},
    Entry{"common/rebel_types", &kScalar1},
    Entry{"common/subject_types", &kScalar2},
    Entry{"common/state_edicts", &kScalar3},
    Entry{"common/estate_agendas", &kScalar4},
    Entry{"common/parliament_bribes", &kScalar5},
    Entry{"common/parliament_issues", &kScalar6},
    Entry{"common/estates", &kEstates},
    Entry{"common/disasters", &kDisasters},
    Entry{"common/hegemons", &kHegemons},
    Entry{"common/factions", &kFactions},
    Entry{"common/policies", &kPolicies},
    Entry{"common/church_aspects", &kChurchAspects},
    Entry{"common/fetishist_cults", &kFetishistCults},
    Entry{"common/personal_deities", &kPersonalDeities},
    Entry{"events", &kEvents},
    Entry{"decisions", &kDecisions},
    Entry{"events/decisions", &kDecisions},
    Entry{"common/cultures", &kCultures},
    Entry{"common/countries", &kCountries},
    Entry{"common/country_tags", &kCountryTags},
    Entry{"common/custom_gui", &kCustomGui},
    Entry{"common/religions", &kReligions},
    Entry{"common/bookmarks", &kBookmarks},
    Entry{"common/technologies", &kTechnologies},
    Entry{"common/technology", &kTechnologyGroups},
    Entry{"common/peace_treaties", &kPeaceTreaties},
    Entry{"common/province_names", &kProvinceNames},
    Entry{"common/estate_privileges", &kEstatePrivileges},
    Entry{"common/mercenary_companies", &kMercenaryCompanies},
    Entry{"common/government_mechanics", &kGovernmentMechanics},
    Entry{"common/new_diplomatic_actions", &kNewDiplomaticActions},
    Entry{"events/common/new_diplomatic_actions", &kNewDiplomaticActions},
    Entry{"common/federation_advancements", &kFederationAdvancements},
    Entry{"history/wars", &kWars},
    Entry{"history/advisors", &kAdvisorHistory},
    Entry{"history/countries", &kCountryHistory},
    Entry{"history/provinces", &kProvinceHistory},
    Entry{"history/diplomacy", &kDiplomacyHistory},
    Entry{"map/random_names", &kRandomMapNames},
    Entry{"map/random/tiles", &kRandomMapTiles},
    Entry{"map/random/scenarios", &kRandomMapScenarios},
}};
// Copies the id column at compile time, in the order of kTable, so the published list needs no
// upkeep of its own when a row is added.
constexpr auto kIds = [] {
  std::array<std::string_view, kTable.size()> ids{};
  for (std::size_t i = 0; i < kTable.size(); ++i) ids[i] = kTable[i].id;
  return ids;
}();

// Builds the lookup map on the first call and reuses it afterwards; the language guarantees that
// concurrent first calls initialise the local static once. The keys are views of the string
// literals in kTable, so they stay valid as long as the map.
const std::unordered_map<std::string_view, const ResourceExtractor*>& table() {
  static const std::unordered_map<std::string_view, const ResourceExtractor*> map = [] {
    std::unordered_map<std::string_view, const ResourceExtractor*> m;
    m.reserve(kTable.size());
    // emplace keeps the entry already present, so if an id were listed twice the first row would
    // win, while kIds would still show both.
    for (const Entry& e : kTable) m.emplace(e.id, e.extractor);
    return m;
  }();
  return map;
}

}  // namespace

// The whole id must match exactly: "events" gives kEvents and "events/decisions" gives kDecisions,
// with no fallback from a longer path to a shorter one. The returned pointer is not owned by the
// caller.
const ResourceExtractor* resource_extractor_for_family_id(std::string_view id) {
  const auto& map = table();
  const auto it = map.find(id);
  return it == map.end() ? nullptr : it->second;
}

// Only the descriptor's id takes part in the choice, so two descriptors with equal ids get the
// same extractor.
const ResourceExtractor* resource_extractor_for_family(const content::ContentFamilyDescriptor& family) {
  return resource_extractor_for_family_id(family.id.as_str());
}

// The span refers to a constant with static storage, so callers may keep it. It lists every id in
// kTable, including those that share an extractor.
std::span<const std::string_view> dispatched_family_ids() { return kIds; }

}  // namespace kelm::game::eu4::script::extractors

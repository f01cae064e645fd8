// Generated from eu4_engine_load_rules_1_37_5.json; keep the two byte-identical (a test compares them).
// Which directories and file names each engine database class of game 1.37.5 loads.
#include "game/eu4/base/data/embedded_documents.h"

namespace kelm::game::eu4::base::data {

namespace {
// clang-format off
constexpr char kLoadRulesText[] = R"kelm_doc({
  "binary_sha256": "0000000000000000000000000000000000000000000000000000000000000000",
  "databases": {
    "CAIArmyDataBase": [
      {
        "directory": "common/ai_army",
        "files": "*.txt"
      }
    ],
    "CAIPersonalityDatabase": [
      {
        "directory": "common/ai_personalities",
        "files": "*.txt"
      }
    ],
    "CAdvisorTypeDataBase": [
      {
        "directory": "common/advisortypes",
        "files": "*.txt"
      }
    ],
    "CAgeDatabase": [
      {
        "directory": "common/ages",
        "files": "*.txt"
      }
    ],
    "CBuildingDataBase": [
      {
        "directory": "common/buildings",
        "files": "*.txt"
      }
    ],
    "CCasusBelliDatabase": [
      {
        "directory": "common/cb_types",
        "files": "*.txt"
      }
    ],
    "CCenterOfTradeDatabase": [
      {
        "directory": "common/centers_of_trade",
        "files": "*.txt"
      }
    ],
    "CChurchAspectDatabase": [
      {
        "directory": "common/church_aspects",
        "files": "*.txt"
      }
    ],
    "CClientStateDatabase": [
      {
        "directory": "common/client_states",
        "files": "*.txt"
      }
    ],
    "CColonialRegionDatabase": [
      {
        "directory": "common/colonial_regions",
        "files": "*.txt"
      }
    ],
    "CCountryDataBase": [
      {
        "directory": "common/country_colors",
        "files": "*.txt"
      },
      {
        "directory": "common/country_tags",
        "files": "*.txt"
      }
    ],
    "CCrownLandDataBase": [
      {
        "directory": "common/estate_crown_land",
        "files": "*.txt"
      }
    ],
    "CCultureDataBase": [
      {
        "directory": "common/cultures",
        "files": "*.txt"
      }
    ],
    "CCustomCountryColorsDatabase": [
      {
        "directory": "common/custom_country_colors",
        "files": "*.txt"
      }
    ],
    "CCustomGuiDatabase": [
      {
        "directory": "common/custom_gui",
        "files": "*.txt"
      }
    ],
    "CCustomIdeaDataBase": [
      {
        "directory": "common/custom_ideas",
        "files": "*.txt"
      }
    ],
    "CDecreeDatabase": [
      {
        "directory": "common/decrees",
        "files": "*.txt"
      }
    ],
    "CDiplomaticActionDatabase": [
      {
        "directory": "common/new_diplomatic_actions",
        "files": "*.txt"
      }
    ],
    "CDiplomaticActionTriggerDatabase": [
      {
        "directory": "common/diplomatic_actions",
        "files": "*.txt"
      }
    ],
    "CDynamicProvinceNamesDatabase": [
      {
        "directory": "common/province_names",
        "files": "*.txt"
      }
    ],
    "CDynastyColorsDatabase": [
      {
        "directory": "common/dynasty_colors",
        "files": "*.txt"
      }
    ],
    "CEstateAgendaDataBase": [
      {
        "directory": "common/estate_agendas",
        "files": "*.txt"
      }
    ],
    "CEstateDatabase": [
      {
        "directory": "common/estates",
        "files": "*.txt"
      }
    ],
    "CEstatePrivilegeDataBase": [
      {
        "directory": "common/estate_privileges",
        "files": "*.txt"
      }
    ],
    "CFactionDatabase": [
      {
        "directory": "common/factions",
        "files": "*.txt"
      }
    ],
    "CFederationAdvancementDatabase": [
      {
        "directory": "common/federation_advancements",
        "files": "*.txt"
      }
    ],
    "CFervorDataBase": [
      {
        "directory": "common/fervor",
        "files": "*.txt"
      }
    ],
    "CFetishistCultDatabase": [
      {
        "directory": "common/fetishist_cults",
        "files": "*.txt"
      }
    ],
    "CFlagshipModificationDatabase": [
      {
        "directory": "common/flagship_modifications",
        "files": "*.txt"
      }
    ],
    "CGovernmentDataBase": [
      {
        "directory": "common/governments",
        "files": "*.txt"
      }
    ],
    "CGovernmentMechanicTypeDatabase": [
      {
        "directory": "common/government_mechanics",
        "files": "*.txt"
      }
    ],
    "CGovernmentRankDatabase": [
      {
        "directory": "common/government_ranks",
        "files": "*.txt"
      }
    ],
    "CGovernmentReformDatabase": [
      {
        "directory": "common/government_reforms",
        "files": "*.txt"
      }
    ],
    "CGovernmentTextDataBase": [
      {
        "directory": "common/government_names",
        "files": "*.txt"
      }
    ],
    "CGreatProjectTypeDatabase": [
      {
        "directory": "common/great_projects",
        "files": "*.txt"
      }
    ],
    "CHegemonDatabase": [
      {
        "directory": "common/hegemons",
        "files": "*.txt"
      }
    ],
    "CHolyOrderDataBase": [
      {
        "directory": "common/holy_orders",
        "files": "*.txt"
      }
    ],
    "CIdeaDataBase": [
      {
        "directory": "common/ideas",
        "files": "*.txt"
      }
    ],
    "CImperialIncidentDataBase": [
      {
        "directory": "common/imperial_incidents",
        "files": "*.txt"
      }
    ],
    "CImperialReformDatabase": [
      {
        "directory": "common/imperial_reforms",
        "files": "*.txt"
      }
    ],
    "CIncidentDatabase": [
      {
        "directory": "common/incidents",
        "files": "*.txt"
      }
    ],
    "CInstitutionDatabase": [
      {
        "directory": "common/institutions",
        "files": "*.txt"
      }
    ],
    "CInsultDatabase": [
      {
        "directory": "common/insults",
        "files": "*.txt"
      }
    ],
    "CIsolationismDatabase": [
      {
        "directory": "common/isolationism",
        "files": "*.txt"
      }
    ],
    "CLeaderPersonalityDatabase": [
      {
        "directory": "common/leader_personalities",
        "files": "*.txt"
      }
    ],
    "CMercenaryTemplateDatabase": [
      {
        "directory": "common/mercenary_companies",
        "files": "*.txt"
      }
    ],
    "CNavalDoctrineDatabase": [
      {
        "directory": "common/naval_doctrines",
        "files": "*.txt"
      }
    ],
    "COpinionModifierDatabase": [
      {
        "directory": "common/opinion_modifiers",
        "files": "*.txt"
      }
    ],
    "CParliamentBribeDatabase": [
      {
        "directory": "common/parliament_bribes",
        "files": "*.txt"
      }
    ],
    "CParliamentIssueDatabase": [
      {
        "directory": "common/parliament_issues",
        "files": "*.txt"
      }
    ],
    "CPeaceTreatyDatabase": [
      {
        "directory": "common/peace_treaties",
        "files": "*.txt"
      }
    ],
    "CPersonalDeityDatabase": [
      {
        "directory": "common/personal_deities",
        "files": "*.txt"
      }
    ],
    "CPolicyDatabase": [
      {
        "directory": "common/policies",
        "files": "*.txt"
      }
    ],
    "CPowerProjectionDatabase": [
      {
        "directory": "common/powerprojection",
        "files": "*.txt"
      }
    ],
    "CProfessionalismDatabase": [
      {
        "directory": "common/professionalism",
        "files": "*.txt"
      }
    ],
    "CProvinceTriggeredModifierDataBase": [
      {
        "directory": "common/province_triggered_modifiers",
        "files": "*.txt"
      }
    ],
    "CRebelTypeDatabase": [
      {
        "directory": "common/rebel_types",
        "files": "*.txt"
      }
    ],
    "CReligionDataBase": [
      {
        "directory": "common/religions",
        "files": "*.txt"
      }
    ],
    "CReligiousConversionDataBase": [
      {
        "directory": "common/religious_conversions",
        "files": "*.txt"
      }
    ],
    "CReligiousReformDataBase": [
      {
        "directory": "common/religious_reforms",
        "files": "*.txt"
      }
    ],
    "CRulerPersonalityDatabase": [
      {
        "directory": "common/ancestor_personalities",
        "files": "*.txt"
      },
      {
        "directory": "common/ruler_personalities",
        "files": "*.txt"
      }
    ],
    "CScriptedEffectTemplateDatabase": [
      {
        "directory": "common/scripted_effects",
        "files": "*.txt"
      }
    ],
    "CScriptedFunctionDatabase": [
      {
        "directory": "common/scripted_functions",
        "files": "*.txt"
      }
    ],
    "CScriptedTriggerTemplateDatabase": [
      {
        "directory": "common/scripted_triggers",
        "files": "*.txt"
      }
    ],
    "CStateEdictDatabase": [
      {
        "directory": "common/state_edicts",
        "files": "*.txt"
      }
    ],
    "CStateViewDataBase": [
      {
        "directory": "interface/state_view",
        "files": "*.txt"
      }
    ],
    "CStaticModifierDataBase": [
      {
        "directory": "common/event_modifiers",
        "files": "*.txt"
      },
      {
        "directory": "common/static_modifiers",
        "files": "*.txt"
      }
    ],
    "CSubjectTypeDatabase": [
      {
        "directory": "common/subject_types",
        "files": "*.txt"
      }
    ],
    "CSubjectTypeUpgradeDatabase": [
      {
        "directory": "common/subject_type_upgrades",
        "files": "*.txt"
      }
    ],
    "CTimedModifierDataBase": [
      {
        "directory": "common/timed_modifiers",
        "files": "*.txt"
      }
    ],
    "CTradeCompanyInvestmentDatabase": [
      {
        "directory": "common/tradecompany_investments",
        "files": "*.txt"
      }
    ],
    "CTradeCompanyRegionDatabase": [
      {
        "directory": "common/trade_companies",
        "files": "*.txt"
      }
    ],
    "CTradeGoodsDataBase": [
      {
        "directory": "common/prices",
        "files": "*.txt"
      },
      {
        "directory": "common/tradegoods",
        "files": "*.txt"
      }
    ],
    "CTradeNodeDatabase": [
      {
        "directory": "common/tradenodes",
        "files": "*.txt"
      }
    ],
    "CTradingPolicyDataBase": [
      {
        "directory": "common/trading_policies",
        "files": "*.txt"
      }
    ],
    "CTriggeredModifierDataBase": [
      {
        "directory": "common/triggered_modifiers",
        "files": "*.txt"
      }
    ],
    "CWarGoalDatabase": [
      {
        "directory": "common/wargoal_types",
        "files": "*.txt"
      }
    ]
  },
  "game_version": "1.37.5"
}
)kelm_doc";
// clang-format on
}  // namespace

// Returns the JSON text unparsed, as a view of an array with static storage, so it stays valid for
// the whole run and nobody has to free it. The subtracted 1 is the terminating NUL that the
// literal adds, which must not reach a parser or a byte comparison; the newline after the last
// brace is part of the text. Under "databases" each class name maps to a list, because some
// classes load from more than one directory: CCountryDataBase has common/country_colors and
// common/country_tags. The text may not contain the closing delimiter of the raw literal, which
// would end it early.
std::string_view engine_load_rules_json() { return {kLoadRulesText, sizeof(kLoadRulesText) - 1}; }

}  // namespace kelm::game::eu4::base::data

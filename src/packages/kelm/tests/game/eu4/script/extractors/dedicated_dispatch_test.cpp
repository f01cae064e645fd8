/*
 * Checks the table that leads from a content family id to the extractor for it. The lookup
 * function and the list of dispatched ids are tested against each other: ids in the table below
 * must resolve to the stated class and be listed once, and listed ids must in turn resolve to
 * something. An id added to only one of the two sides is what these tests are meant to catch.
 */
#include "kelm/game/eu4/script/extractors/extractor_dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <typeindex>
#include <typeinfo>

#include "kelm/game/eu4/script/extractors/definition_extractors.h"
#include "kelm/game/eu4/script/extractors/history_extractors.h"
#include "kelm/game/eu4/script/extractors/random_map_extractors.h"
#include "kelm/game/eu4/script/extractors/reference_extractors.h"
#include "kelm/game/eu4/script/extractors/technology_extractors.h"

namespace kelm::game::eu4::script::extractors {
namespace {

TEST(ExtractorDispatch, DedicatedFamiliesGetTheirOwnExtractor) {
  // Extractors are told apart by their runtime class, held as a type_index so that it can sit in a
  // table. Two ids may share a class, as "decisions" and "events/decisions" do.
  const struct {
    std::string_view family;
    std::type_index extractor;
  } cases[] = {
      {"events", typeid(EventsExtractor)},
      {"decisions", typeid(DecisionsExtractor)},
      {"events/decisions", typeid(DecisionsExtractor)},
      {"common/cultures", typeid(CulturesExtractor)},
      {"common/countries", typeid(CountriesExtractor)},
      {"common/country_tags", typeid(CountryTagsExtractor)},
      {"common/custom_gui", typeid(CustomGuiExtractor)},
      {"common/religions", typeid(ReligionsExtractor)},
      {"common/bookmarks", typeid(BookmarksExtractor)},
      {"common/technologies", typeid(TechnologiesExtractor)},
      {"common/technology", typeid(TechnologyGroupsExtractor)},
      {"common/peace_treaties", typeid(PeaceTreatiesExtractor)},
      {"common/province_names", typeid(ProvinceNamesExtractor)},
      {"common/estate_privileges", typeid(EstatePrivilegesExtractor)},
      {"common/mercenary_companies", typeid(MercenaryCompaniesExtractor)},
      {"common/government_mechanics", typeid(GovernmentMechanicsExtractor)},
      {"common/new_diplomatic_actions", typeid(NewDiplomaticActionsExtractor)},
      {"events/common/new_diplomatic_actions", typeid(NewDiplomaticActionsExtractor)},
      {"common/federation_advancements", typeid(FederationAdvancementsExtractor)},
      {"history/wars", typeid(WarsExtractor)},
      {"history/advisors", typeid(AdvisorHistoryExtractor)},
      {"history/countries", typeid(CountryHistoryExtractor)},
      {"history/provinces", typeid(ProvinceHistoryExtractor)},
      {"history/diplomacy", typeid(DiplomacyHistoryExtractor)},
      {"map/random_names", typeid(RandomMapNamesExtractor)},
      {"map/random/tiles", typeid(RandomMapTilesExtractor)},
      {"map/random/scenarios", typeid(RandomMapScenariosExtractor)},
  };
  const auto ids = dispatched_family_ids();
  for (const auto& c : cases) {
    const ResourceExtractor* extractor = resource_extractor_for_family_id(c.family);
    // This must stop the test on null, since typeid on a dereferenced null pointer throws
    // std::bad_typeid.
    ASSERT_NE(extractor, nullptr) << c.family;
    EXPECT_EQ(std::type_index(typeid(*extractor)), c.extractor) << c.family;
    EXPECT_EQ(std::ranges::count(ids, c.family), 1) << c.family;
  }
  // Near misses of dedicated ids get nothing.
  for (const std::string_view id : {"event", "history", "history/province", "map/random", "common/technology.txt",
                                    "common/new_diplomatic_actions/", "Events"}) {
    // The match is exact: a capital letter, a trailing slash, a file extension or a missing last
    // part is enough to get null. "map/random" fails although "map/random/tiles" is dispatched.
    EXPECT_EQ(resource_extractor_for_family_id(id), nullptr) << id;
  }
}

TEST(ExtractorDispatch, EveryDispatchedIdIsListedOnce) {
  const auto ids = dispatched_family_ids();
  // The set drops repeats, so equal sizes mean that no id is listed twice.
  const std::set<std::string_view> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), ids.size());
  for (const std::string_view id : ids) EXPECT_NE(resource_extractor_for_family_id(id), nullptr) << id;
}

}  // namespace
}  // namespace kelm::game::eu4::script::extractors

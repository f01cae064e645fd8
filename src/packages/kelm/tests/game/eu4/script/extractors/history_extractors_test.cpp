/*
 * Walks history scripts for wars, advisors, countries, provinces and diplomacy, and compares the
 * complete, ordered list of references with the expected one. Values pass a test before they are
 * recorded, country tags and numbers above all, so many inputs pair a good value with one that
 * must vanish. The extractors differ in how deep they look: some follow dated blocks to any depth,
 * others read top-level blocks alone.
 */
#include "kelm/game/eu4/script/extractors/history_extractors.h"

#include <gtest/gtest.h>

#include <string>

#include "extraction_harness.h"

namespace kelm::game::eu4::script::extractors {
namespace {

using testing::Refs;
using testing::walk_references;

TEST(HistoryExtractors, CountryTagTestDecidesWhatIsRecorded) {
  // A tag is three characters, starts with a capital letter and may go on with digits: K01 passes,
  // 1SW does not. The quoted "S/E" has the right length but fails on its slash.
  const struct {
    const char* text;
    bool passes;
  } cases[] = {{"SWE", true}, {"K01", true}, {"swe", false}, {"1SW", false}, {"SWED", false}, {"\"S/E\"", false}};
  for (const auto& c : cases) {
    // With owner as the sole statement, the number of references shows directly whether the tag
    // passed.
    const Refs refs = walk_references("history/provinces/1 - Uppsala.txt", std::string("owner = ") + c.text);
    EXPECT_EQ(refs.size(), c.passes ? 1u : 0u) << c.text;
  }
}

TEST(WarsExtractor, SidesAndLocationsAtAnyDepth) {
  // Lower-case dan, location 0 and the block form of add_defender each drop out without affecting
  // their neighbours. The attacker block inside battle gives no record of its own, but the country
  // in it is still found, at 4:54.
  EXPECT_EQ(walk_references("history/wars/war.txt",
                            "name = \"Dano-Swedish War\"\n"
                            "add_attacker = DAN\n"
                            "1444.1.1 = { add_defender = SWE rem_attacker = dan rem_defender = K01 country = NOR\n"
                            "  battle = { location = 12 location = 0 attacker = { country = HOL } } }\n"
                            "add_defender = { SWE }\n"),
            (Refs{"add_attacker=DAN@2:1", "add_defender=SWE@3:14", "rem_defender=K01@3:52", "country=NOR@3:71",
                  "location=12@4:14", "country=HOL@4:54"}));
}

TEST(AdvisorHistoryExtractor, TopLevelAdvisorsWithAnIdAndTheirFirstValues) {
  // Records of one advisor share the position of its block, and the id also forms the name
  // advisor_7. A block-valued advisor_id is skipped in favour of the next scalar, but a scalar
  // location that is no number ends the search, so the later 12 is not used. Advisors inside
  // another block and the scalar advisor = 12 give nothing. The culture reference stands at the
  // value, 2:13, and not at the key.
  EXPECT_EQ(walk_references("history/advisors/00_sweden.txt",
                            "advisor = { name = \"Olof\" location = x location = 12 type = philosopher type = trader\n"
                            "  culture = swedish religion = catholic advisor_id = 7 advisor_id = 8 }\n"
                            "advisor = { name = \"No id\" location = 12 }\n"
                            "advisor = { advisor_id = { 9 } advisor_id = 10 location = +3 }\n"
                            "nested = { advisor = { advisor_id = 11 } }\n"
                            "advisor = 12\n"),
            (Refs{
                // The first location is not a number: no location, not the second one.
                "advisor_definition=advisor_7@1:1", "advisor_id=7@1:1", "type=philosopher@1:1", "culture=swedish@1:1",
                "religion=catholic@1:1",
                // No id, nothing at all; a block-valued id is passed over.
                "advisor_definition=advisor_10@4:1", "advisor_id=10@4:1", "location=+3@4:1",
                // The walk's culture references come after every extractor's records.
                "culture_reference=swedish@2:13"}));
}

TEST(CountryAndProvinceHistoryExtractors, TestedScalarsAtAnyDepth) {
  // Zero, a lower-case tag and a block value are rejected. An accepted number keeps its spelling,
  // so +17 is recorded with its sign.
  EXPECT_EQ(walk_references("history/countries/SWE - Sweden.txt",
                            "capital = 1\ncountry_of_origin = SWE\ncapital = 0\ncountry_of_origin = swe\n"
                            "1523.6.6 = { capital = +17 country_of_origin = K01 }\ncapital = { 1 }\n"),
            (Refs{"capital=1@1:1", "country_of_origin=SWE@2:1", "capital=+17@5:14", "country_of_origin=K01@5:28"}));
  EXPECT_EQ(walk_references("history/provinces/1 - Uppsala.txt",
                            "owner = SWE\ncontroller = SWE\nadd_core = SWE\nculture = swedish\n"
                            "1523.6.6 = { owner = DAN add_core = den remove_core = SWE }\n"),
            (Refs{"owner=SWE@1:1", "controller=SWE@2:1", "add_core=SWE@3:1", "owner=DAN@5:14",
                  "culture_reference=swedish@4:11"}));
}

TEST(DiplomacyHistoryExtractor, RelationsAndDatedEmperors) {
  EXPECT_EQ(walk_references("history/diplomacy/alliances.txt",
                            "alliance = { first = FRA second = scotland second = SCO start_date = 1444.1.1 }\n"
                            "royal_marriage = { first = { FRA } second = CAS }\n"
                            "vassal = FRA\n"
                            "1444.11.11 = { emperor = HAB celestial_emperor = MNG emperor = BOH }\n"
                            "1444.13.1 = { emperor = BOH }\n"
                            "1444.11.12 = { emperor = hab celestial_emperor = MNG }\n"
                            "other = { first = FRA emperor = HAB }\n"
                            "wrapper = { alliance = { first = FRA } }\n"),
            (Refs{"relation_type=alliance@1:1", "first=FRA@1:1",  // the first second fails its test
                  "relation_type=royal_marriage@2:1", "second=CAS@2:1",
                  "emperor=HAB@4:1", "celestial_emperor=MNG@4:1",  //
                  "celestial_emperor=MNG@6:1"}));
}

}  // namespace
}  // namespace kelm::game::eu4::script::extractors

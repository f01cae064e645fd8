/*
 * Checks how event_definition turns one parsed statement into an event: whether it counts as an
 * event at all, whether it is fireable, and which text and span it reports. Each test parses a
 * small script and passes its first statement on together with the source, whose text must be the
 * same one that was parsed, as the body and positions refer to it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm_test/collect/collection.h"
#include "collect_testing.h"
#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm_test::collect {
namespace {

// "id fireable|plain helper? «body»" for the definition of the file's first statement, or "none".
std::string definition_of(std::string_view text, bool helper = false) {
  // Within this namespace, testing means kelm_test::collect::testing, which hides the gtest
  // namespace of the same name.
  const TestSource source = testing::source("events/a.txt", text);
  const auto [file, problems] = kelm::game::eu4::script::parser::parse_clausewitz_content("events/a.txt", text);
  // The rows are about valid scripts that may not be events, so a syntax problem here means that
  // the row itself is badly written.
  EXPECT_TRUE(problems.empty()) << text;
  const auto definition = event_definition(source, file.statements.front(), helper);
  if (!definition) return "none";
  return fmt::format("{} {}{} «{}»", definition->id.display(), definition->fireable ? "fireable" : "plain",
                     definition->helper ? " helper" : "", definition->body);
}

TEST(EventDefinition, RecognisesCountryEventsWithOneEventId) {
  struct Row {
    std::string name;
    std::string text;
    std::string expected;
  };
  // "none" and "plain" are different outcomes. Without exactly one usable id directly in a
  // country_event block there is no definition. With one, the event is recorded, and the two flags
  // only decide whether it is fireable. They must stand directly in the block as an unquoted yes,
  // and a repeated hidden does not count. The quotes around the body make its outer spaces
  // visible.
  const std::vector<Row> rows = {
      {"fireable", "country_event = { id = a.1 hidden = yes is_triggered_only = yes }",
       "a.1 fireable « id = a.1 hidden = yes is_triggered_only = yes »"},
      {"body keeps its spaces", "country_event = {  id = a.1\n}", "a.1 plain «  id = a.1\n»"},
      {"numeric id", "country_event = { id = 4012 }", "4012 plain « id = 4012 »"},
      {"two ids", "country_event = { id = a.1 id = a.2 hidden = yes is_triggered_only = yes }", "none"},
      {"id block", "country_event = { id = { a.1 } hidden = yes is_triggered_only = yes }", "none"},
      {"id not an event id", "country_event = { id = \"a b\" }", "none"},
      {"id only nested", "country_event = { option = { id = a.1 } }", "none"},
      {"no block", "country_event = a.1", "none"},
      {"other event kind", "province_event = { id = a.1 hidden = yes is_triggered_only = yes }", "none"},
      {"bare block", "{ id = a.1 }", "none"},
      {"hidden twice", "country_event = { id = a.1 hidden = yes hidden = yes is_triggered_only = yes }",
       "a.1 plain « id = a.1 hidden = yes hidden = yes is_triggered_only = yes »"},
      {"quoted yes", "country_event = { id = a.1 hidden = \"yes\" is_triggered_only = yes }",
       "a.1 plain « id = a.1 hidden = \"yes\" is_triggered_only = yes »"},
      {"flags only nested", "country_event = { id = a.1 o = { hidden = yes is_triggered_only = yes } }",
       "a.1 plain « id = a.1 o = { hidden = yes is_triggered_only = yes } »"},
      {"hidden = no", "country_event = { id = a.1 hidden = no is_triggered_only = yes }",
       "a.1 plain « id = a.1 hidden = no is_triggered_only = yes »"},
  };
  for (const Row& row : rows) EXPECT_EQ(definition_of(row.text), row.expected) << row.name;
  // The helper flag is handed through from the caller and does not depend on the script.
  EXPECT_EQ(definition_of("country_event = { id = a.1 }", true), "a.1 plain helper « id = a.1 »");
}

TEST(EventDefinition, SpanIsTheBlockFromBraceToBrace) {
  const std::string text = "\ncountry_event = { id = a.1 }";
  const TestSource source = testing::source("events/a.txt", text);
  const auto [file, problems] = kelm::game::eu4::script::parser::parse_clausewitz_content("events/a.txt", text);
  const auto definition = event_definition(source, file.statements.front(), false);
  ASSERT_TRUE(definition.has_value());
  EXPECT_EQ(definition->span.path.str(), "events/a.txt");
  EXPECT_EQ(definition->span.start, (kelm_annotation::source::SourcePosition{17, 2, 17}));
  // The end is exclusive: the block from { to } is 12 characters long, and 17 + 12 = 29.
  EXPECT_EQ(definition->span.end, (kelm_annotation::source::SourcePosition{29, 2, 29}));
}

}  // namespace
}  // namespace kelm_test::collect

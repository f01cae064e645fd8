/*
 * Runs configurable extractors on short script texts and compares what they record with strings of
 * the form name=value@line:column. A family id picks the extractor through the dispatch lookup,
 * and extract_all then runs it directly, without a walk. The position is that of a key and not of
 * its value, so in "my_decree = { gfx = GFX_decree }" the gfx record stands at 1:15. The block
 * helper tests need no extractor: they parse a block and query it.
 */
#include "kelm/game/eu4/script/extractors/block_helpers.h"
#include "kelm/game/eu4/script/extractors/extractor_dispatch.h"
#include "kelm/game/eu4/script/extractors/resource_extractor.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "extraction_harness.h"

namespace kelm::game::eu4::script::extractors {
namespace {

// An unexpected diagnostic fails the test but does not stop it, so the statements are still
// returned. The explicit move is needed because returning a member of a local object would
// otherwise copy it.
std::vector<parser::AstStatement> parse(std::string_view text) {
  auto parsed = parser::parse_clausewitz_statements(parser::ScriptSyntax::Clausewitz, text);
  EXPECT_TRUE(parsed.diagnostics.empty()) << text;
  return std::move(parsed.statements);
}

// The family id alone decides the result here, since the path is the same for every call. A
// missing extractor is reported with EXPECT and an early return, because the ASSERT macros cannot
// be used in a function that returns a value.
std::vector<std::string> extract_all(std::string_view family_id, std::string_view text) {
  const ResourceExtractor* extractor = resource_extractor_for_family_id(family_id);
  EXPECT_NE(extractor, nullptr) << family_id;
  if (extractor == nullptr) return {};
  return testing::extract_directly(*extractor, "common/x/file.txt", text);
}

using Refs = std::vector<std::string>;

TEST(ExtractorDispatch, ServesExactFamilyIdsOfTheFamilyTable) {
  // The lookup matches the whole id: "common/idea" finds nothing although it is a prefix of
  // "common/ideas".
  EXPECT_EQ(resource_extractor_for_family_id("common/defines"), nullptr);
  EXPECT_EQ(resource_extractor_for_family_id("common/idea"), nullptr);
  EXPECT_NE(resource_extractor_for_family_id("common/ideas"), nullptr);

  // The check goes one way: a dispatched id must be in the family table, but a family in the table
  // may have no extractor.
  std::set<std::string_view> table_ids;
  for (const auto& d : content::families::eu4().descriptors()) table_ids.insert(d.id.as_str());
  for (const std::string_view id : dispatched_family_ids()) {
    EXPECT_TRUE(table_ids.contains(id)) << id << " is not a family of the table";
  }
  // Lookup by family and lookup by id must give the same extractor object, so pointers are
  // compared.
  const auto* ideas = content::families::eu4_content_family_for_root_family("common/ideas");
  ASSERT_NE(ideas, nullptr);
  EXPECT_EQ(resource_extractor_for_family(*ideas), resource_extractor_for_family_id("common/ideas"));
}

TEST(NamedDefinitionTable, DefinitionsScalarAndListReferences) {
  EXPECT_EQ(extract_all("common/decrees", "my_decree = { gfx = GFX_decree icon = x }"),
            (Refs{"decree_definition=my_decree@1:1", "gfx=GFX_decree@1:15", "icon=x@1:32"}));
  // Keywords never define; a top-level scalar is a reference when its key is a scalar key.
  EXPECT_EQ(extract_all("common/decrees", "if = { } limit = { } LIMIT = { } from = { } tooltip = t other = o"),
            (Refs{"tooltip=t@1:45"}));
  // A nested block under a scalar key records nothing through the scalar keys.
  EXPECT_EQ(extract_all("common/decrees", "d = { gfx = { a b } }"), (Refs{"decree_definition=d@1:1"}));
  // The mechanics list is found two blocks deep. Its nested block { c } is skipped, the quoted
  // item counts like a bare one, and both records take the position of the key mechanics, 1:13.
  EXPECT_EQ(extract_all("common/golden_bulls", "b = { x = { mechanics = { { c } a \"b\" } } }"),
            (Refs{"golden_bull_definition=b@1:1", "mechanics=a@1:13", "mechanics=b@1:13"}));
  // A repeated name is defined twice, once per block; nothing merges or drops duplicates.
  EXPECT_EQ(extract_all("common/ideas", "g = { start = { x = 1 } }\ng = { }"),
            (Refs{"idea_group_definition=g@1:1", "idea_group_definition=g@2:1"}));
}

TEST(ConfigurableExtractors, ScalarAndBlockReferences) {
  // The second type holds a block, so it adds nothing under a scalar key, and the unlisted key
  // other is ignored.
  EXPECT_EQ(extract_all("common/units", "u = { unit_type = western type = infantry other = x type = { a } }"),
            (Refs{"unit_type=western@1:7", "type=infantry@1:27"}));
  // Both lists record under the name event. In random_events the value e.3 is taken and its key 10
  // is dropped, and the record stands at the list's own key, 1:58.
  EXPECT_EQ(extract_all("common/disasters", "d = { on_start = ev.1 events = { my_event.1 my_event.2 } random_events = { 10 = e.3 } }"),
            (Refs{"on_start=ev.1@1:7", "event=my_event.1@1:23", "event=my_event.2@1:23", "event=e.3@1:58"}));
  // A list of privileges gives one record per item, while agendas with a scalar value gives none.
  EXPECT_EQ(extract_all("common/estates", "e = { privileges = { p1 p2 } custom_name = n agendas = a }"),
            (Refs{"privileges=p1@1:7", "privileges=p2@1:7", "custom_name=n@1:30"}));
}

TEST(ConfigurableExtractors, TopLevelNamedBlocks) {
  // One block name yields three localisation keys: the name itself, the name after desc_, and the
  // name before _modifier.
  EXPECT_EQ(extract_all("common/church_aspects", "my_aspect = { x = y }"),
            (Refs{"localisation=my_aspect@1:1", "localisation_desc=desc_my_aspect@1:1",
                  "localisation_modifier=my_aspect_modifier@1:1"}));
  // The scalar monarch_power is recorded inside the block and at top level alike, while the
  // keyword limit yields no localisation key.
  EXPECT_EQ(extract_all("common/factions", "f = { monarch_power = ADM }\nmonarch_power = DIP\nlimit = { }"),
            (Refs{"localisation=f@1:1", "localisation_influence=f_influence@1:1", "monarch_power=ADM@1:7",
                  "monarch_power=DIP@2:1"}));
  // What is recorded depends on the family: the same monarch_power line that counts for factions
  // adds nothing for hegemons.
  EXPECT_EQ(extract_all("common/hegemons", "h = { monarch_power = ADM }"), (Refs{"localisation=h@1:1"}));
}

TEST(BlockHelpers, Operations) {
  const auto statements = parse(
      "b = { { nested } a 1 k = v \"q\" k = { { z } x y } k = w yes_key = YES quoted = \"yes\" no_key = no "
      "inner = { k = first } inner = { k = second } # c\n }");
  const parser::AstValue& b = statements[0].value();
  // Bare items and scalar values come out together in source order. Block values are not entered,
  // so nested, z, x and y are missing.
  EXPECT_EQ(scalar_item_texts(b), (std::vector<std::string>{"a", "1", "v", "q", "w", "YES", "yes", "no"}));
  // A block under the key is opened one level: k = { { z } x y } adds x and y but not z, between
  // the scalars v and w.
  EXPECT_EQ(values_of_key(b, "k"), (std::vector<std::string>{"v", "x", "y", "w"}));
  // Keys are gathered from both inner blocks and duplicates are kept.
  EXPECT_EQ(child_block_keys(b, "inner"), (std::vector<std::string>{"k", "k"}));
  // The comparison with yes ignores case and quoting, so YES and "yes" both count.
  EXPECT_EQ(yes_keys(b), (std::vector<std::string>{"yes_key", "quoted"}));
  EXPECT_EQ(first_scalar_of(b, "k"), "v");
  // Both values of inner are blocks, so there is no scalar to return.
  EXPECT_EQ(first_scalar_of(b, "inner"), std::nullopt);
  // With two inner blocks that both hold k, the earlier one wins.
  EXPECT_EQ(nested_scalar(b.items(), "inner", "k"), "first");
  EXPECT_EQ(nested_scalar(b.items(), "inner", "missing"), std::nullopt);
  const auto scalar_statements = parse("s = x");
  const parser::AstValue& scalar = scalar_statements[0].value();
  // A scalar value holds no items, and the helpers answer with empty lists.
  EXPECT_TRUE(scalar_item_texts(scalar).empty());
  EXPECT_TRUE(values_of_key(scalar, "s").empty());
  EXPECT_TRUE(yes_keys(scalar).empty());
}

TEST(BlockHelpers, ReservedKeys) {
  // Case matters, but not in one uniform way: LIMIT is reserved beside limit, whereas FROM and
  // Condition are not reserved though from and condition are.
  for (const char* key : {"if", "limit", "LIMIT", "trigger", "name", "from", "condition"}) EXPECT_TRUE(is_reserved_key(key)) << key;
  for (const char* key : {"my_thing", "FROM", "Condition"}) EXPECT_FALSE(is_reserved_key(key)) << key;
}

}  // namespace
}  // namespace kelm::game::eu4::script::extractors

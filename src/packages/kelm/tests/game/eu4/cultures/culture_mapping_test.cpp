/*
 * Checks the validation of culture renames, given as old name to new name, against the cultures
 * before and after the change. Tables are built by the real hierarchy parser, so findings carry
 * true positions from the ancestor text. An entry is judged by rules in a fixed order and reports
 * the first one it breaks, and the cases are chosen so that each earlier rule passes. The last
 * test covers the two name checks that decide whether an endpoint can be a plain culture name.
 */
#include "kelm/game/eu4/cultures/culture_mapping.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::game::eu4::cultures {
namespace {

// A culture table from a one-file culture text, located in that file.
CultureTable table(std::string_view path, std::string_view text) {
  const auto file = script::parser::parse_clausewitz_content(path, text).first;
  const CultureDocument documents[] = {{*model::game_path::GamePathBuf::parse(path), file}};
  auto parsed = parse_culture_hierarchy(documents);
  EXPECT_TRUE(parsed) << text;
  // A text that fails to parse marks the test as failed and yields an empty table, so the value of
  // a failed result is never read.
  return parsed ? parsed->cultures : CultureTable{};
}

// "message @line:column" a finding, or "ok".
std::vector<std::string> outcome(const CultureTable& ancestor, const CultureTable& resulting, const CultureMapping& mapping) {
  const auto validated = validate_culture_mapping(ancestor, resulting, mapping);
  if (validated) {
    // On success the validator hands back the mapping, which must equal the input.
    EXPECT_EQ(*validated, mapping);
    return {"ok"};
  }
  std::vector<std::string> lines;
  for (const auto& finding : validated.error()) {
    EXPECT_EQ(finding.code, "invalid_culture_mapping");
    std::string line = finding.message;
    // The location is that of the source culture in the ancestor table. A source missing there
    // leaves the finding without one, and the line ends after the message.
    if (finding.location)
      line += " @" + std::string(finding.location->relative_path.as_str()) + ":" +
              std::to_string(finding.location->span.start.line) + ":" + std::to_string(finding.location->span.start.column);
    lines.push_back(line);
  }
  return lines;
}

TEST(CultureMapping, EachEntryFailsItsFirstBrokenRule) {
  // `SWE`, `ROOT` and `owner` are defined here on purpose: the source lookup would succeed, so
  // their findings can come only from the name rule. A tab counts as one column, which puts each
  // name at column 2.
  const auto ancestor =
      table("common/cultures/00_cultures.txt",
            "g = {\n\tswedish = { }\n\tdanish = { }\n\tnorse = { }\n\tSWE = { }\n\tROOT = { }\n\towner = { }\n}\n");
  // `norse` and `danish` stand in both tables. That lets `swedish` -> `norse` pass every rule up
  // to the collision with an ancestor name, and makes `danish` -> `danish` fail because its source
  // still exists.
  const auto resulting = table("common/cultures/00_cultures.txt",
                               "g = { svea = { } norse = { } danish = { } Swedish_2 = { } geat = { } }");
  // The name rule runs before any lookup: `sw-edish` is in neither table, yet it is reported for
  // its hyphen.
  const std::string rule1 = "culture mapping endpoint is not a literal identifier or is ambiguous with an EU4 scope/tag value";
  const struct {
    const char* name;
    CultureMapping mapping;
    std::vector<std::string> expected;
  } cases[] = {
      {"an empty mapping", {}, {"ok"}},
      {"a plain rename", {{"swedish", "svea"}}, {"ok"}},
      {"a literal with a digit", {{"swedish", "Swedish_2"}}, {"ok"}},
      {"a country tag as source", {{"SWE", "svea"}}, {"`SWE` -> `svea`: " + rule1 + " @common/cultures/00_cultures.txt:5:2"}},
      {"yes in capitals as target", {{"swedish", "YES"}}, {"`swedish` -> `YES`: " + rule1 + " @common/cultures/00_cultures.txt:2:2"}},
      {"noculture", {{"swedish", "noculture"}}, {"`swedish` -> `noculture`: " + rule1 + " @common/cultures/00_cultures.txt:2:2"}},
      {"a scope keyword", {{"ROOT", "svea"}}, {"`ROOT` -> `svea`: " + rule1 + " @common/cultures/00_cultures.txt:6:2"}},
      {"a scope link of the rule pack", {{"owner", "svea"}}, {"`owner` -> `svea`: " + rule1 + " @common/cultures/00_cultures.txt:7:2"}},
      {"a dot", {{"swedish", "sv.ea"}}, {"`swedish` -> `sv.ea`: " + rule1 + " @common/cultures/00_cultures.txt:2:2"}},
      {"a hyphen, source missing", {{"sw-edish", "svea"}}, {"`sw-edish` -> `svea`: " + rule1}},
      {"a province id", {{"swedish", "1444"}}, {"`swedish` -> `1444`: " + rule1 + " @common/cultures/00_cultures.txt:2:2"}},
      {"a source missing from the ancestor, without location",
       {{"gothic", "svea"}},
       {"`gothic` -> `svea`: culture mapping source does not resolve in the ancestor catalog"}},
      {"a target missing from the result",
       {{"swedish", "svenska"}},
       {"`swedish` -> `svenska`: culture mapping target does not resolve in the resulting catalog "
        "@common/cultures/00_cultures.txt:2:2"}},
      {"a self mapping of a name the result keeps fails rule 4",
       {{"danish", "danish"}},
       {"`danish` -> `danish`: culture mapping source still exists in the resulting catalog "
        "@common/cultures/00_cultures.txt:3:2"}},
      {"a self mapping of a name the result lost fails rule 3",
       {{"swedish", "swedish"}},
       {"`swedish` -> `swedish`: culture mapping target does not resolve in the resulting catalog "
        "@common/cultures/00_cultures.txt:2:2"}},
      {"a chain: the first link fails rule 5, the second is judged on its own",
       {{"swedish", "svea"}, {"svea", "geat"}},
       {"`svea` -> `geat`: culture mapping source does not resolve in the ancestor catalog",
        "`swedish` -> `svea`: culture identity mappings cannot contain self mappings, chains or cycles "
        "@common/cultures/00_cultures.txt:2:2"}},
      {"a rename onto an ancestor name",
       {{"swedish", "norse"}},
       {"`swedish` -> `norse`: culture rename collides with an existing ancestor identity "
        "@common/cultures/00_cultures.txt:2:2"}},
  };
  // Findings come in the order of the source names, not as written: in the chain case `svea` is
  // reported before `swedish`.
  for (const auto& c : cases) EXPECT_EQ(outcome(ancestor, resulting, c.mapping), c.expected) << c.name;
}

TEST(CultureMapping, ManyOntoOneAndTheTargetStaysRecorded) {
  const auto ancestor = table("common/cultures/a.txt", "g = { a = { } b = { } c = { } x = { } }");
  // `x` exists before and after, so it resolves as a target but collides with an ancestor name.
  // `y` is new, so `c` -> `y` is valid and adds no finding beside those of `a` and `b`.
  const auto resulting = table("common/cultures/a.txt", "g = { x = { } y = { } }");
  // a and b reach rule 6 with x: a records x (then fails rule 7), so b fails rule 6.
  EXPECT_EQ(outcome(ancestor, resulting, {{"a", "x"}, {"b", "x"}, {"c", "y"}}),
            (std::vector<std::string>{
                "`a` -> `x`: culture rename collides with an existing ancestor identity @common/cultures/a.txt:1:7",
                "`b` -> `x`: many-to-one culture fusion is not an identity rename @common/cultures/a.txt:1:15"}));
  // With no resulting cultures, no target can resolve, so even a name that was valid above fails
  // at the target lookup.
  EXPECT_EQ(outcome(ancestor, {}, {{"a", "y"}}),
            (std::vector<std::string>{"`a` -> `y`: culture mapping target does not resolve in the resulting catalog "
                                      "@common/cultures/a.txt:1:7"}));
}

// The two answers are not opposites. No text here is both, but several are neither, such as `yes`,
// `0` and `sv-ea`. Three characters count as a tag in the form `SWE` or `A12`, not `Swe`. Numbers
// count from 1 to 4294967295, with a plus sign or leading zeros allowed. A dotted text needs a
// scope in each part: `root.owner` passes, while `root.swedish` and `root.` do not.
TEST(CultureMapping, LiteralIdentifiersAndScopeValues) {
  const struct {
    std::string_view text;
    bool scope_or_tag;
    bool literal;
  } cases[] = {
      {"swedish", false, true},   {"Swedish_2", false, true}, {"_x1", false, true},
      {"SWE", true, false},       {"A12", true, false},       {"Swe", false, true},
      {"SWED", false, true},      {"1444", true, false},      {"+5", true, false},
      {"007", true, false},       {"0", false, false},        {"-5", false, false},
      {"4294967295", true, false}, {"4294967296", false, false}, {"+", false, false},
      {"-", false, false},        {"", false, false},         {"yes", false, false},
      {"No", false, false},       {"NOCULTURE", false, false}, {"root", true, false},
      {"Prev", true, false},      {"owner", true, false},     {"OWNER", true, false},
      {"root.owner", true, false}, {"root.", false, false},   {"root..from", false, false},
      {"root.swedish", false, false}, {"event_target:x", true, false}, {"global_event_target:y", true, false},
      {"sv-ea", false, false},    {"sv.ea", false, false},
  };
  // Both checks run on every text, so a change that moves a name from one kind to the other shows
  // up in both columns.
  for (const auto& c : cases) {
    EXPECT_EQ(is_scope_or_tag_value(c.text), c.scope_or_tag) << c.text;
    EXPECT_EQ(is_literal_culture_identifier(c.text), c.literal) << c.text;
  }
}

}  // namespace
}  // namespace kelm::game::eu4::cultures

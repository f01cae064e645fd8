/*
 * Exercises the renaming of cultures across one parsed document: which references and definitions
 * change, which findings explain a rename that is held back, and which references the result
 * lists. Each case parses a text, rewrites it with a mapping and compares the rendered outcome;
 * the input tree must stay untouched. Positions in the result are those of the input, even where a
 * new name has another length. Files that define cultures follow their own path: only definition
 * keys are renamed there, and a duplicate or malformed hierarchy stops the change.
 */
#include "kelm/game/eu4/cultures/culture_rewrite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::game::eu4::cultures {
namespace {

using ::testing::ElementsAreArray;

// Only the start is shown; the end of the span plays no part in these comparisons.
std::string at(const script::parser::SpanRange& span) {
  return std::to_string(span.start.line) + ":" + std::to_string(span.start.column);
}

std::vector<std::string> render_renames(const CultureDocumentRewrite& rewrite) {
  std::vector<std::string> lines;
  // A renamed definition gets a suffix, so a case fails if a reference and a definition are mixed
  // up.
  for (const auto& site : rewrite.renames)
    lines.push_back(site.from + "->" + site.to + "@" + at(site.span) + (site.definition ? " definition" : ""));
  return lines;
}

std::vector<std::string> render_findings(const CultureDocumentRewrite& rewrite) {
  std::vector<std::string> lines;
  // The location is optional, and a finding without one is rendered with no position at all.
  for (const auto& finding : rewrite.findings)
    lines.push_back(std::string(finding.code) + ": " + finding.message +
                    (finding.location ? "@" + at(finding.location->span) : ""));
  return lines;
}

std::vector<std::string> render_references(const std::vector<CultureReference>& references) {
  std::vector<std::string> lines;
  for (const auto& reference : references) lines.push_back(reference.name + "@" + at(reference.span));
  return lines;
}

// In the collision case `a` and `b` are keys of the same block, so renaming `a` to `b` would leave
// two equal keys; the rename is reported and not made. The same mapping is fine in a trigger,
// where names are values and may repeat. A field that merely looks like a culture field gives a
// finding, while `my_flag = a` gives none.
TEST(CultureRewrite, EdgeCases) {
  const char* kTrigger = "country_event = {\n\ttrigger = {\n\t\tculture = a\n\t\tculture = \"a\"\n\t\thas_assimilated_culture_group = g\n\t}\n}\n";
  // The word `a` occurs both as a culture key and inside `male_names`; only the key may be
  // renamed. `graphical_culture` is a plain value within the group and must not be taken for a
  // malformed culture.
  const char* kCultures = "g = {\n\tgraphical_culture = westerngfx\n\ta = { male_names = { a b } }\n\tb = { }\n}\n";
  const struct {
    const char* name;
    const char* path;
    const char* text;
    CultureMapping mapping;
    const char* rewritten;  // the emitted result; nullptr when it must equal the input's emitted text
    std::vector<std::string> renames;
    std::vector<std::string> findings;
    // These are the references after the rewrite: for `a->b@3:13` the list holds `b@3:13`, the new
    // name at the old position.
    std::vector<std::string> cultures;
    std::vector<std::string> groups;
  } cases[] = {
      {"the empty mapping lists every reference", "events/x.txt", kTrigger, {}, nullptr, {}, {},
       {"a@3:13", "a@4:13"}, {"g@5:35"}},
      {"a renamed in a trigger, bare and quoted", "events/x.txt", kTrigger, {{"a", "b"}},
       "country_event = {\n\ttrigger = {\n\t\tculture = b\n\t\tculture = \"b\"\n\t\thas_assimilated_culture_group = g\n\t}\n}\n",
       {"a->b@3:13", "a->b@4:13"}, {}, {"b@3:13", "b@4:13"}, {"g@5:35"}},
      {"a culture key onto an existing sibling", "common/colonial_regions/x.txt",
       "colonial_x = {\n\tculture = {\n\t\ta = 5\n\t\tb = 3\n\t}\n}\n", {{"a", "b"}}, nullptr, {},
       {"culture_reference_key_collision: culture key `a` cannot be renamed to existing sibling `b`@3:3"},
       {"a@3:3", "b@4:3"}, {}},
      {"a culture key renamed", "common/colonial_regions/x.txt",
       "colonial_x = {\n\tculture = {\n\t\ta = 5\n\t\tb = 3\n\t}\n}\n", {{"a", "c"}},
       "colonial_x = {\n\tculture = {\n\t\tc = 5\n\t\tb = 3\n\t}\n}\n", {"a->c@3:3"}, {}, {"c@3:3", "b@4:3"}, {}},
      {"a culture-looking field the rules do not prove", "events/x.txt",
       "country_event = {\n\timmediate = {\n\t\tmy_culture_flag = a\n\t\tmy_flag = a\n\t}\n}\n", {{"a", "b"}}, nullptr,
       {}, {"unresolved_culture_reference: cannot prove that `my_culture_flag = a` is a literal culture reference in this context@3:21"},
       {}, {}},
      {"a culture file whose rename the duplicate undoes", "common/cultures/00_cultures.txt", kCultures,
       {{"a", "b"}}, nullptr, {}, {"duplicate_culture: culture `b` has multiple definitions or group memberships@4:2"}, {}, {}},
      {"a malformed culture file", "common/cultures/00_cultures.txt", "g = { a = { } }\nstray = 1\n", {{"a", "c"}},
       nullptr, {}, {"malformed_culture_hierarchy: expected culture group block@2:1"}, {}, {}},
      {"a valid culture file renames only the definition key", "common/cultures/00_cultures.txt", kCultures,
       {{"a", "c"}}, "g = {\n\tgraphical_culture = westerngfx\n\tc = {\n\t\tmale_names = {\n\t\t\ta\n\t\t\tb\n\t\t}\n\t}\n\tb = {\n\t}\n}\n",
       {"a->c@3:2 definition"}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = script::parser::parse_clausewitz_content(c.path, c.text).first;
    // Kept to prove that the rewrite works on its own tree and leaves the caller's unchanged.
    const auto copy = file;
    const CultureDocumentRewrite rewrite =
        rewrite_culture_document(file, *model::game_path::GamePath::parse(c.path), c.mapping);
    EXPECT_EQ(file, copy);
    // An unchanged result is compared as a tree, spans included if equality covers them. A changed
    // one is compared as emitted text, which has its own layout: `{ a b }` comes out with one item
    // per line.
    if (c.rewritten == nullptr) {
      EXPECT_EQ(rewrite.file, file);
    } else {
      EXPECT_EQ(script::emit::emit_statements(rewrite.file.statements), c.rewritten);
    }
    EXPECT_THAT(render_renames(rewrite), ElementsAreArray(c.renames));
    EXPECT_THAT(render_findings(rewrite), ElementsAreArray(c.findings));
    EXPECT_THAT(render_references(rewrite.culture_references), ElementsAreArray(c.cultures));
    EXPECT_THAT(render_references(rewrite.group_references), ElementsAreArray(c.groups));
  }
}

TEST(CultureRewrite, RenamedQuotedValueStaysAString) {
  const auto file = script::parser::parse_clausewitz_content("events/x.txt",
                                                             "country_event = { trigger = { culture = \"a\" } }\n")
                        .first;
  const auto rewrite = rewrite_culture_document(file, *model::game_path::GamePath::parse("events/x.txt"), {{"a", "b"}});
  // Steps down through `country_event` and `trigger` to the value of `culture`, taking the sole
  // statement at each level.
  const auto& inner = rewrite.file.statements[0].value().items()[0].value().items()[0].value();
  // The kind and the text are checked separately, because the text holds no quotes: comparing `b`
  // alone would not show that a quoted value had turned into a bare one.
  EXPECT_TRUE(inner.scalar().is_string());
  EXPECT_EQ(inner.scalar().text(), "b");
  // The renamed value keeps the input's span.
  EXPECT_EQ(inner.span(), file.statements[0].value().items()[0].value().items()[0].value().span());
}

}  // namespace
}  // namespace kelm::game::eu4::cultures

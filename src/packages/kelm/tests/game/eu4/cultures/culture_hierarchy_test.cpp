/*
 * Checks how culture files become a catalogue of groups and cultures, or a list of findings that
 * say what is wrong and where. The helpers parse text into documents and turn either result into a
 * short string, so a case can compare codes, messages, positions and order at once. Strict parsing
 * yields the catalogue or the findings, while the indexing function yields a catalogue even from
 * input the strict one rejects. The remaining tests cover the field names, the check of a single
 * field value and the debug rendering of findings.
 */
#include "kelm/game/eu4/cultures/culture_hierarchy.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kelm/game/eu4/cultures/culture_index.h"
#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::game::eu4::cultures {
namespace {

using model::game_path::GamePathBuf;

// The path must be a valid game path, as the parse result is dereferenced unchecked. It need not
// lie below the cultures directory, which the tests of skipped files depend on.
CultureDocument culture_document(std::string_view path, std::string_view text) {
  auto [file, diagnostics] = script::parser::parse_clausewitz_content(path, text);
  EXPECT_TRUE(diagnostics.empty()) << text;
  return {*GamePathBuf::parse(path), std::move(file)};
}

// Findings as "code: message @path:line:column+length", one a line.
std::string findings_text(const std::vector<CultureFinding>& findings) {
  // Each finding ends in a newline, so expected strings do as well and two findings cannot run
  // together.
  std::string out;
  for (const auto& f : findings) {
    out += fmt::format("{}: {}", f.code, f.message);
    if (f.location) {
      const auto& span = f.location->span;
      // The length is the difference of two offsets. It tells which part of a statement a finding
      // points at: for `primary = SWE` at the top level it is 13, the whole statement, while
      // inside a group the same text gives 7, the key alone.
      out += fmt::format(" @{}:{}:{}+{}", f.location->relative_path.as_str(), span.start.line, span.start.column,
                         span.end.offset - span.start.offset);
    }
    out += '\n';
  }
  return out;
}

// The catalogue as "group(field field) culture/group …".
std::string catalog_text(const CultureCatalog& catalog) {
  std::string out;
  for (const auto& [group, location] : catalog.groups) {
    out += group + "(";
    // Fields are kept in a map apart from the groups, so a group may have no entry there. It then
    // prints as `g()`, the same as one with an empty field list.
    if (const auto fields = catalog.group_metadata.find(group); fields != catalog.group_metadata.end())
      for (std::size_t i = 0; i < fields->second.size(); ++i) out += (i > 0 ? " " : "") + fields->second[i].first;
    out += ") ";
  }
  // Cultures follow after all groups and carry their group's name, since they are held in one
  // table and not nested under the groups.
  for (const auto& [name, definition] : catalog.cultures) out += name + "/" + definition.group + " ";
  return out;
}

// The leading word keeps an empty catalogue, which is a success, distinct from a failure that
// lists no findings.
std::string outcome(std::span<const CultureDocument> documents) {
  const auto parsed = parse_culture_hierarchy(documents);
  return parsed ? "catalogue " + catalog_text(*parsed) : findings_text(parsed.error());
}

// The cases fix both the message and the span it points at. A bad field value is marked at the
// value: in `g = { country = yes }` that is column 17, length 3. A misplaced or repeated name is
// marked at its key, as in the second `c` of `g = { c = { } c = { country = 1 } }` at column 15.
TEST(CultureHierarchy, ShortCultureFiles) {
  constexpr std::string_view kPath = "common/cultures/00_cultures.txt";
  const struct {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"", "catalogue "},
      {"# a comment\ng = { # inside\n\tc = { # deeper\n\t\tprimary = SWE # after\n\t}\n}\n", "catalogue g() c/g "},
      {"primary = SWE", "malformed_culture_hierarchy: expected culture group block @" + std::string(kPath) + ":1:1+13\n"},
      {"primary = { }",
       "malformed_culture_hierarchy: culture metadata cannot appear as a top-level group @" + std::string(kPath) +
           ":1:1+7\n"},
      {"\nSWE", "malformed_culture_hierarchy: expected culture group block @" + std::string(kPath) + ":2:1+3\n"},
      {"g = { primary = SWE }",
       "malformed_culture_hierarchy: expected culture definition block @" + std::string(kPath) + ":1:7+7\n"},
      {"g = { c = { primary = SWE } }", "catalogue g() c/g "},
      {"g = { graphical_culture = { } }",
       "malformed_culture_hierarchy: malformed culture metadata `graphical_culture` @" + std::string(kPath) +
           ":1:27+3\n"},
      {"g = { country = yes }",
       "malformed_culture_hierarchy: malformed culture metadata `country` @" + std::string(kPath) + ":1:17+3\n"},
      {"g = { country = { a = b } province = { } graphical_culture = x second_graphical_culture = \"y\" }",
       "catalogue g(country province graphical_culture second_graphical_culture) "},
      {"g = { male_names = { Erik \"Karl Johan\" 12 # note\n } c = { female_names = { } } }",
       "catalogue g(male_names) c/g "},
      {"g = { c = { dynasty_names = { a = b } } }",
       "malformed_culture_hierarchy: malformed culture metadata `dynasty_names` @" + std::string(kPath) +
           ":1:29+9\n"},
      {"g = { male_names = { { x } } }",
       "malformed_culture_hierarchy: malformed culture metadata `male_names` @" + std::string(kPath) + ":1:20+9\n"},
      {"g = { c = { dialect = { } } }",
       "malformed_culture_hierarchy: unexpected nested culture definition or metadata @" + std::string(kPath) +
           ":1:13+13\n"},
      {"g = { c = { x } }",
       "malformed_culture_hierarchy: unexpected nested culture definition or metadata @" + std::string(kPath) +
           ":1:13+1\n"},
      {"g = { x }",
       "malformed_culture_hierarchy: expected culture or group metadata assignment @" + std::string(kPath) + ":1:7+1\n"},
      {"g = { c = { } }\nh = { c = { primary = 5 } }",
       "duplicate_culture: culture `c` has multiple definitions or group memberships @" + std::string(kPath) +
           ":2:7+1\n"},
      // A culture's field findings come before its duplicate finding.
      {"g = { c = { } c = { country = 1 } }",
       "malformed_culture_hierarchy: malformed culture metadata `country` @" + std::string(kPath) +
           ":1:31+1\nduplicate_culture: culture `c` has multiple definitions or group memberships @" +
           std::string(kPath) + ":1:15+1\n"},
  };
  for (const auto& c : cases) {
    // Every case is a hierarchy of one document, so a duplicate here is a repeat within the same
    // file.
    const CultureDocument documents[] = {culture_document(kPath, c.text)};
    EXPECT_EQ(outcome(documents), c.expected) << c.text;
  }
}

TEST(CultureHierarchy, DocumentsAcrossFiles) {
  // Only paths below common/cultures are read, by exact bytes.
  const CultureDocument outside[] = {culture_document("Common/cultures/x.txt", "primary = SWE"),
                                     culture_document("common/culture/x.txt", "primary = SWE"),
                                     culture_document("common/x.txt", "primary = SWE")};
  // The three texts would each give a finding if they were read, so an empty catalogue shows that
  // they were skipped.
  EXPECT_EQ(outcome(outside), "catalogue ");
  EXPECT_EQ(outcome({}), "catalogue ");
  EXPECT_TRUE(is_culture_document_path(*GamePathBuf::parse("common/cultures/sub/x.txt")));
  // The directory itself is not below the directory, so it does not count, while a file in a
  // subdirectory does.
  EXPECT_FALSE(is_culture_document_path(*GamePathBuf::parse("common/cultures")));

  // The same group in two files: one finding at the second file's key, both blocks still read.
  const CultureDocument twice[] = {culture_document("common/cultures/a.txt", "g = { c = { } }"),
                                   culture_document("common/cultures/b.txt", "# b\ng = { d = { } x }")};
  EXPECT_EQ(outcome(twice),
            "duplicate_culture_group: culture group `g` has multiple definitions @common/cultures/b.txt:2:1+1\n"
            "malformed_culture_hierarchy: expected culture or group metadata assignment @common/cultures/b.txt:2:15+1\n");
  const CultureDocument reopened[] = {culture_document("common/cultures/a.txt", "g = { c = { } }"),
                                      culture_document("common/cultures/b.txt", "g = { d = { } }")};
  // Here both blocks are well formed, so the repeated group alone must make the parse fail, and
  // with one finding.
  const auto findings = parse_culture_hierarchy(reopened);
  ASSERT_FALSE(findings);
  ASSERT_EQ(findings.error().size(), 1u);

  // The index keeps what the walk recorded, malformed group fields included.
  const auto indexed = culture_catalog_of(twice[1].first, twice[0].second.statements);
  // The path passed in belongs to the other document. That does not matter here, because the
  // printed catalogue shows no locations.
  EXPECT_EQ(catalog_text(indexed), "g() c/g ");
  const auto malformed = culture_document("common/cultures/a.txt", "g = { country = yes c = { } }");
  // `country = yes` is a finding for the strict parse, yet the index records the field and still
  // reaches `c` behind it.
  EXPECT_EQ(catalog_text(culture_catalog_of(malformed.first, malformed.second.statements)), "g(country) c/g ");
  const auto kept = culture_catalog_of(malformed.first, malformed.second.statements);
  const auto& definition = kept.cultures.at("c");
  EXPECT_EQ(definition.relative_path.as_str(), "common/cultures/a.txt");
  // Offsets count from zero and columns from one: `c` follows the 20 characters of `g = { country
  // = yes ` and so has offset 20 but column 21.
  EXPECT_EQ(definition.key_span.start.offset, 20u);
  EXPECT_TRUE(definition.value.is_block());
}

// The seven shared names are fields in a group and in a culture alike. `primary` is a field in a
// culture only, so in a group it is taken for a culture name, and the match is case sensitive.
TEST(CultureHierarchy, FieldKeys) {
  for (const std::string_view key : {"country", "province", "male_names", "female_names", "dynasty_names",
                                     "graphical_culture", "second_graphical_culture"}) {
    EXPECT_TRUE(is_group_metadata_key(key)) << key;
    EXPECT_TRUE(is_culture_metadata_key(key)) << key;
  }
  EXPECT_FALSE(is_group_metadata_key("primary"));
  EXPECT_TRUE(is_culture_metadata_key("primary"));
  EXPECT_FALSE(is_culture_metadata_key("Primary"));
  EXPECT_FALSE(is_group_metadata_key("swedish"));
}

TEST(CultureHierarchy, CheckMetadataValueFailsForOtherKeys) {
  const auto document = culture_document("common/cultures/a.txt", "x = { } y = z");
  std::vector<CultureFinding> findings;
  // The key is passed separately from the value, so the statements' own names `x` and `y` play no
  // part. An unknown key fails for a block and for a plain value; `primary` accepts the plain
  // value and adds nothing. Findings are appended, so the list holds two after three calls.
  check_metadata_value(document.first, "dialect", document.second.statements[0].value(), findings);
  check_metadata_value(document.first, "dialect", document.second.statements[1].value(), findings);
  check_metadata_value(document.first, "primary", document.second.statements[1].value(), findings);
  EXPECT_EQ(findings_text(findings),
            "malformed_culture_hierarchy: malformed culture metadata `dialect` @common/cultures/a.txt:1:5+3\n"
            "malformed_culture_hierarchy: malformed culture metadata `dialect` @common/cultures/a.txt:1:13+1\n");
}

// Quotes and backslashes in a message are escaped while backticks stay as they are. A missing
// location prints as `None` and a present one is wrapped in `Some`.
TEST(CultureFindingRendering, WithAndWithoutLocation) {
  const script::parser::SpanRange span{{2, 3, 10}, {2, 8, 15}};
  const CultureFinding findings[] = {
      {"invalid_culture_mapping", "`a\"b` -> `c\\d`: text", std::nullopt},
      {"malformed_culture_hierarchy", "m", CultureLocation{*GamePathBuf::parse("common/cultures/x.txt"), span}},
  };
  EXPECT_EQ(debug_findings({}), "[]");
  EXPECT_EQ(debug_findings(findings),
            "[CultureFinding { code: \"invalid_culture_mapping\", message: \"`a\\\"b` -> `c\\\\d`: text\", location: None }, "
            "CultureFinding { code: \"malformed_culture_hierarchy\", message: \"m\", location: Some(CultureLocation { "
            "relative_path: \"common/cultures/x.txt\", span: SpanRange { start: Span { offset: 10, line: 2, column: 3 }, "
            "end: Span { offset: 15, line: 2, column: 8 } } }) }]");
}

}  // namespace
}  // namespace kelm::game::eu4::cultures

/*
 * Feeds small localisation texts to the parser and compares definitions, duplicates and issues by
 * exact position, then checks how localisation files are chosen and walked on disk. The in-memory
 * tests share one mod id and path: parse() passes them in, and def() and issues_of() expect them
 * back, so the three must change together. The disk tests build their trees in temporary
 * directories of their own.
 */
#include "kelm/game/eu4/script/localisation/localisation_file.h"
#include "kelm/game/eu4/script/localisation/localisation_files.h"
#include "kelm/game/eu4/script/localisation/localisation_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace kelm::game::eu4::script::localisation {
namespace {

using namespace std::string_literals;
using model::semantic::LocalisationDefinition;
using model::semantic::LocalisationDuplicate;
using model::semantic::ParseIssue;

// Line and message are what differs between the issues here; issues_of() checks the other fields
// once for all tests.
struct Issue {
  std::uint64_t line;
  std::string message;
  bool operator==(const Issue&) const = default;
};

// Reduces the issues to comparable pairs and on the way checks what they have in common: column 1,
// the fixed mod id and path, and neither a repair nor an isolation.
std::vector<Issue> issues_of(const ParsedLocalisation& parsed) {
  std::vector<Issue> out;
  for (const ParseIssue& i : parsed.issues) {
    EXPECT_EQ(i.column, 1u);
    EXPECT_EQ(i.mod_id, "mod");
    EXPECT_EQ(i.path, "localisation/x_l_english.yml");
    EXPECT_FALSE(i.repair || i.isolation);
    out.push_back({i.line, i.message});
  }
  return out;
}

ParsedLocalisation parse(std::string_view bytes) { return parse_localisation_text("mod", "localisation/x_l_english.yml", bytes); }

LocalisationDefinition def(std::string key, std::uint64_t line, std::uint64_t column) {
  return {std::move(key), "mod", "localisation/x_l_english.yml", line, column};
}

TEST(LocalisationFile, DefinitionsColumnsAndDuplicates) {
  const auto parsed = parse("l_english:\n key:0 \"a\"\nkey:1 \"b\"\n");
  // The extra parentheses keep the commas inside the braces from splitting the macro arguments.
  EXPECT_EQ(parsed.definitions, (std::vector{def("key", 2, 2), def("key", 3, 1)}));
  EXPECT_EQ(parsed.duplicates,
            (std::vector{LocalisationDuplicate{"key", "mod", "localisation/x_l_english.yml", 2, 3}}));
  EXPECT_TRUE(parsed.issues.empty());
}

TEST(LocalisationFile, DuplicatesAreCountedPerLanguageSectionAndChainToTheLastSighting) {
  const auto parsed = parse("l_english:\n k:0 \"a\"\nl_german:\n k:0 \"b\"\n k:0 \"c\"\n\t k:0 \"d\"\n");
  ASSERT_EQ(parsed.duplicates.size(), 2u);
  EXPECT_EQ(parsed.duplicates[0].previous_line, 4u);
  EXPECT_EQ(parsed.duplicates[0].line, 5u);
  EXPECT_EQ(parsed.duplicates[1].previous_line, 5u);
  EXPECT_EQ(parsed.duplicates[1].line, 6u);
  // A tab counts as one column, so a tab and a space put the key at column 3.
  EXPECT_EQ(parsed.definitions.back(), def("k", 6, 3));
}

TEST(LocalisationFile, InvalidEntriesAreReportedOncePerLine) {
  const auto parsed = parse(
      "l_english:\n"
      " key: \"a\"\n"     // 2: no version
      " key:12 \"b\"\n"   // 3
      " key 0 \"c\"\n"    // 4: no colon
      " :0 \"d\"\n"       // 5: empty key
      " k y:0 \"e\"\n"    // 6: space in key
      " key:0 x\n"        // 7: no double quote
      " key:\n"           // 8: nothing after the colon
      " # comment\n"
      "\n");
  EXPECT_EQ(parsed.definitions.size(), 2u);
  const std::vector<Issue> expected = {{4, std::string(kInvalidEntryMessage)}, {5, std::string(kInvalidEntryMessage)},
                                       {6, std::string(kInvalidEntryMessage)}, {7, std::string(kInvalidEntryMessage)},
                                       {8, std::string(kInvalidEntryMessage)}};
  EXPECT_EQ(issues_of(parsed), expected);
}

TEST(LocalisationFile, MissingHeaderIsReportedOnce) {
  const auto parsed = parse("# intro\n\n key:0 \"a\"\n other:0 \"b\"\nl_english:\n k:0 \"c\"\n");
  EXPECT_EQ(issues_of(parsed), (std::vector<Issue>{{3, std::string(kMissingHeaderMessage)}}));
  EXPECT_EQ(parsed.definitions, (std::vector{def("k", 6, 2)}));
}

TEST(LocalisationFile, EncodingsAndEmptyFiles) {
  const std::string plain = "l_english:\n key:0 \"a\"\n";
  const auto without_mark = parse(plain);
  const auto with_mark = parse("\xEF\xBB\xBF" + plain);
  // The mark shifts neither line nor column, so positions are the same with and without it.
  EXPECT_EQ(with_mark.definitions, without_mark.definitions);
  EXPECT_EQ(with_mark.definitions, (std::vector{def("key", 2, 2)}));

  // The same file in UTF-16 LE.
  std::string utf16 = "\xFF\xFE"s;
  // For ASCII the low byte is the character and the high byte is zero, which makes this loop a
  // full UTF-16 LE encoder for the plain text.
  for (const char c : plain) utf16 += std::string{c, '\0'};
  EXPECT_EQ(parse(utf16).definitions, without_mark.definitions);

  const auto odd = parse("\xFF\xFE" "l\0_"s);
  EXPECT_EQ(issues_of(odd), (std::vector<Issue>{{1, std::string(kInvalidUtf16Message)}}));
  EXPECT_TRUE(odd.definitions.empty());

  // Without an entry there is nothing that needs a header, so empty files, bare marks and files of
  // comments and blanks raise no issue.
  for (const std::string& bytes : {""s, "\xEF\xBB\xBF"s, "# only a comment\n\n   \n"s, "\xFF\xFE"s}) {
    const auto parsed = parse(bytes);
    EXPECT_TRUE(parsed.definitions.empty() && parsed.duplicates.empty() && parsed.issues.empty());
  }
}

TEST(LocalisationFile, UnreadableFileIsOneIssue) {
  testing::TempDir dir;
  const auto parsed = load_localisation_file("mod", dir / "missing.yml", "localisation/x_l_english.yml");
  ASSERT_EQ(parsed.issues.size(), 1u);
  EXPECT_EQ(parsed.issues[0].line, 1u);
  EXPECT_TRUE(parsed.issues[0].message.starts_with("unable to read localisation file: No such file or directory"))
      << parsed.issues[0].message;
}

// The case of the extension does not matter and only the last one counts. A name that is nothing
// but .yml has no extension.
TEST(LocalisationFiles, ExtensionTest) {
  EXPECT_TRUE(has_localisation_extension("a.YAML"));
  EXPECT_TRUE(has_localisation_extension("dir/a.b.yml"));
  EXPECT_FALSE(has_localisation_extension(".yml"));
  EXPECT_FALSE(has_localisation_extension("a.yml.txt"));
  EXPECT_FALSE(has_localisation_extension("a"));
}

// A file qualifies by its extension and by a lower-case localisation folder somewhere on its path.
// The path listed twice contributes once, and the missing file contributes nothing.
TEST(LocalisationFiles, DefinitionsAcrossFilesAreFilteredSortedAndDeduplicated) {
  testing::TempDir dir;
  const std::string text = "l_english:\n b:0 \"x\"\n a:0 \"y\"\n";
  for (const char* rel : {"localisation/english/x.txt", "Localisation/x.yml", "localisation", "interface/x.yml",
                          "common/localisation/x.YML", "localisation/z.yml", "localisation/a-b.yml", "localisation/a/b.yml"}) {
    // This entry stands for a directory among the paths; the files written below it already create
    // it, so it must not be written as a file.
    if (std::string_view(rel) != "localisation") dir.write(rel, text);
  }
  std::vector<model::game_path::GamePathBuf> paths;
  for (const char* rel : {"localisation/english/x.txt", "Localisation/x.yml", "localisation", "interface/x.yml",
                          "localisation/z.yml", "common/localisation/x.YML", "localisation/a-b.yml", "localisation/a/b.yml",
                          "localisation/z.yml", "localisation/missing.yml"}) {
    paths.push_back(*model::game_path::GamePathBuf::parse(rel));
  }
  const auto defs = localisation_definitions_in_files("m", dir.path(), paths);
  std::vector<std::string> seen;
  for (const auto& d : defs) seen.push_back(d.path.str() + ":" + std::to_string(d.line) + ":" + d.key.str());
  // Paths sort by component, so a/b.yml comes before a-b.yml although the hyphen precedes the
  // slash in plain byte order. Within a file the line order stays, hence b before a.
  const std::vector<std::string> expected = {
      "common/localisation/x.YML:2:b", "common/localisation/x.YML:3:a", "localisation/a/b.yml:2:b",
      "localisation/a/b.yml:3:a",      "localisation/a-b.yml:2:b",      "localisation/a-b.yml:3:a",
      "localisation/z.yml:2:b",        "localisation/z.yml:3:a",
  };
  EXPECT_EQ(seen, expected);
}

// The walk yields the root, common and the localisation folders with their contents. It leaves out
// common/ideas, events, the capitalised Localisation and the file directly in the root.
TEST(LocalisationFiles, WalkEntersOnlyLocalisationDirectories) {
  testing::TempDir dir;
  for (const char* rel : {"localisation/english/a.yml", "localisation/b.yml", "common/localisation/c.yml",
                          "common/ideas/x.txt", "Localisation/d.yml", "events/e.txt", "descriptor.mod"}) {
    dir.write(rel, "x");
  }
  std::vector<std::string> seen;
  for (const auto& e : walk_localisation_files(dir.path())) {
    seen.push_back(e.depth == 0 ? "." : std::filesystem::relative(e.path, dir.path()).generic_string());
  }
  // Sorted so that the comparison does not depend on the order in which the file system lists
  // entries.
  std::ranges::sort(seen);
  const std::vector<std::string> expected = {".",
                                             "common",
                                             "common/localisation",
                                             "common/localisation/c.yml",
                                             "localisation",
                                             "localisation/b.yml",
                                             "localisation/english",
                                             "localisation/english/a.yml"};
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace kelm::game::eu4::script::localisation

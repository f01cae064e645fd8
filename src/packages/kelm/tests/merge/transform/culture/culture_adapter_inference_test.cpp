/*
 * Parses short culture texts in memory, compares a base tree with the contributors' trees and
 * checks which renames and group moves come out. The first test asks the adapter for the path
 * directly and compares the transform's description as text, so undecided matches show up as well.
 * The second test sends such trees through the whole file merge and looks at the merged result,
 * where one side's new name and the other side's edit have to meet. Both parse under one path,
 * which also selects the adapter and the merge policies.
 */
#include "kelm/merge/transform/culture/culture_adapter.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/merge/structured/merge/merge_file_partition.h"
#include "kelm/merge/transform/transform_adapters.h"

namespace kelm::merge::transform::culture {
namespace {

namespace ast = game::eu4::script::parser;

constexpr std::string_view kPath = "common/cultures/00_cultures.txt";
constexpr std::string_view kBase =
    "scandinavian = { swedish = { primary = SWE male_names = { Erik } } danish = { primary = DAN } }\n";
// The base with swedish renamed, its block unchanged.
constexpr std::string_view kRenamed =
    "scandinavian = { svear = { primary = SWE male_names = { Erik } } danish = { primary = DAN } }\n";
// The base with a male name added to swedish.
constexpr std::string_view kNamed =
    "scandinavian = { swedish = { primary = SWE male_names = { Erik Magnus } } danish = { primary = DAN } }\n";

ast::AstFile file(std::string_view text, std::string_view path = kPath) {
  return ast::parse_clausewitz_content(path, text).first;
}

// The adapter the merge asks for the path, as the merge asks it.
const TransformAdapter& adapter_of(std::string_view path) {
  const auto* adapter = transform_adapter_for_path(*model::game_path::GamePathBuf::parse(path));
  EXPECT_NE(adapter, nullptr) << path;
  return *adapter;
}

TEST(CultureAdapterInference, PerFileOutcomes) {
  // In the third row svear and gotar both carry the block swedish had, so nothing tells which of
  // them is the new name. In the fourth row swedish stands under scandinavian and again under
  // baltic in one contributor; the later one counts, which reads as a move although the first is
  // still there.
  const struct {
    const char* name;
    std::string_view base;
    std::vector<std::string_view> contributors;
    std::string outcome;  // the transform's description, "none", or the start of the error text
  } cases[] = {
      {"a rename with its block unchanged",
       kBase,
       {kRenamed, kNamed},
       "CultureCorrespondence { renames: {\"swedish\": \"svear\"}, group_moves: [] }"},
      {"nothing renamed still gives the correspondence", kBase, {kNamed}, "CultureCorrespondence { renames: {}, group_moves: [] }"},
      {"two candidates for one removed culture leave it undecided, not the file",
       kBase,
       {"scandinavian = { svear = { primary = SWE male_names = { Erik } } gotar = { primary = SWE male_names = { Erik } } "
        "danish = { primary = DAN } }\n"},
       "CultureCorrespondence { renames: {}, group_moves: [], undecided: [\"swedish\" of \"\"] }"},
      {"a culture defined twice is its last definition, as the game reads it",
       kBase,
       {"scandinavian = { swedish = { primary = SWE male_names = { Erik } } danish = { primary = DAN } }\n"
        "baltic = { swedish = { primary = SWE male_names = { Erik } } }\n"},
       "CultureCorrespondence { renames: {}, group_moves: [\"swedish\": \"scandinavian\" -> \"baltic\"] }"},
  };
  const auto& adapter = adapter_of(kPath);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto base = file(c.base);
    // Filled completely before pointers to its elements are taken below, since a push_back that
    // grows the vector would leave earlier pointers dangling.
    std::vector<ast::AstFile> files;
    for (const auto text : c.contributors) files.push_back(file(text));
    std::vector<const ast::AstFile*> contributors;
    for (const auto& f : files) contributors.push_back(&f);
    const auto inferred = adapter.infer_entity_transform(base, contributors);
    std::string outcome = !inferred ? inferred.error() : *inferred ? (*inferred)->describe() : "none";
    // An expected error may be given by its start alone, so the error is cut to that length;
    // descriptions are compared whole.
    if (!inferred) outcome = outcome.substr(0, c.outcome.size());
    EXPECT_EQ(outcome, c.outcome);
  }
}

// The per-file merge asks the family's adapter: a culture renamed by one side and given a name
// by the other merges into one culture under its new name.
TEST(CultureAdapterInference, TheFileMergeMatchesACultureWithItsRename) {
  (void)game::eu4::content::families::eu4();
  const auto path = *model::game_path::GamePathBuf::parse(kPath);
  const auto& policies = game::eu4::content::families::eu4().family_for_path(path)->merge_policies;
  const auto base = file(kBase);
  const auto renamed = file(kRenamed);
  const auto named = file(kNamed);
  const ast::AstFile* revisions[] = {&renamed, &named};
  const auto merged = structured::merge::merge_file_partition(base, revisions, policies, false, {});
  ASSERT_TRUE(merged) << merged.error().display();
  EXPECT_TRUE(merged->driver.conflicts.empty());
  // One group with two cultures in it means that swedish and svear were matched; kept apart, they
  // would make three with danish.
  EXPECT_EQ(merged->merged.statements.size(), 1u);
  const auto& group = merged->merged.statements.front().value().items();
  ASSERT_EQ(group.size(), 2u);
  EXPECT_EQ(group[0].key(), "svear");
  // Item 1 of svear's block is male_names, after primary. Magnus comes from the side that still
  // calls the culture swedish.
  const auto names = group[0].value().items()[1].value().items();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1].value().scalar().text(), "Magnus");
}

}  // namespace
}  // namespace kelm::merge::transform::culture

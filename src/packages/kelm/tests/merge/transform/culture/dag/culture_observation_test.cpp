/*
 * Runs culture files through a dependency graph of mods and checks which parent each mod is
 * compared with, how several parents are joined and which renames and group moves result. The base
 * and the mods' texts are parsed, the base's catalogue goes into a CultureObservation, and the
 * pipeline uses it while working through the graph; the recorded observations can then be read
 * back. CountingMerge stands in for the merge of parents where a test needs to see its inputs,
 * while one test keeps the default merge. The last two tests call culture_parent_view, which gives
 * the renames and moves over the graph.
 */
#include "kelm/merge/transform/culture/dag/culture_observation.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/merge/transform/culture/dag/culture_parent_view.h"
#include "merge/planning/dag_fixture.h"

namespace kelm::merge::transform::culture::dag {
namespace {

namespace ast = game::eu4::script::parser;
namespace cultures = game::eu4::cultures;
namespace tree_kernel = structured::tree_kernel;
using planning::testing::make_path_dag;
using Documents = std::unordered_map<std::string, game::eu4::script::ParsedScriptFile>;

constexpr std::string_view kPath = "common/cultures/00_cultures.txt";

// Sets the mod, path and tree and leaves the other fields at their defaults. The tests pass an
// empty mod name for the base document.
game::eu4::script::ParsedScriptFile culture_module(std::string_view mod, std::string_view text) {
  game::eu4::script::ParsedScriptFile document;
  document.mod_id = std::string(mod);
  document.relative_path = std::string(kPath);
  document.ast = ast::parse_clausewitz_content(kPath, text).first;
  return document;
}

const game::eu4::content::MergePolicies& culture_policies() {
  const auto path = *model::game_path::GamePathBuf::parse(kPath);
  return game::eu4::content::families::eu4().family_for_path(path)->merge_policies;
}

// In name order, as the map keeps it, whatever order the cultures have in the text, so expected
// lists must be sorted. `top_keys` keeps the order of the text instead.
std::vector<std::string> names(const std::map<std::string, cultures::CultureDefinition>& cultures) {
  std::vector<std::string> out;
  for (const auto& [name, definition] : cultures) out.push_back(name);
  return out;
}

std::vector<std::string> top_keys(std::span<const ast::AstStatement> statements) {
  std::vector<std::string> out;
  for (const auto& statement : statements)
    if (statement.is_assignment()) out.emplace_back(statement.key());
  return out;
}

// Counts the intermediate merges and keeps each side's top-level keys; answers with the base,
// and with one conflict when asked to.
struct CountingMerge {
  int calls = 0;
  std::vector<std::vector<std::string>> side_keys;
  bool conflict = false;

  CultureIntermediateMerge function() {
    // The lambda captures `this`, so the counter must stay alive and in place while the
    // observation can still call it. The tests declare it before calling `run`, whose observation
    // is gone when it returns.
    return [this](const tree_kernel::TreeMergeRequest& request,
                  std::span<const tree_kernel::FileStatements* const> revisions,
                  std::shared_ptr<const correspondence::CultureCorrespondence>,
                  const game::eu4::content::MergePolicies&) -> std::expected<tree_kernel::TreeJoinOutput, std::string> {
      ++calls;
      // Cleared on each call, so the keys are those of the last merge; without a merge the list
      // stays empty.
      side_keys.clear();
      for (const auto* revision : revisions) side_keys.push_back(top_keys(revision->statements));
      tree_kernel::TreeJoinOutput out;
      out.alternate_statements = request.base;
      if (conflict) out.conflicts.emplace_back();
      return out;
    };
  }
};

// north alone carries metadata besides its cultures. The tests rely on a and b being in north, c
// in south and e in east when they drop, move or rename one.
constexpr std::string_view kBase =
    "north = { graphical_culture = westerngfx a = { primary = AAA } b = { primary = BBB } }\n"
    "south = { c = { primary = CCC } }\n"
    "east = { e = { primary = EEE } }\n";

struct PipelineRun {
  std::expected<CultureDocumentState, std::string> final_state;
  std::vector<CultureDagObservation> observations;
};

PipelineRun run(const planning::dag::PathDag& dag, const Documents& documents, const ReviewedCultureMapping& reviewed,
                CultureIntermediateMerge merge, std::string_view base = kBase) {
  const auto parent = culture_module("", base);
  auto parent_catalog = cultures::parse_culture_hierarchy(
      std::vector<cultures::CultureDocument>{{*model::game_path::GamePathBuf::parse(kPath), parent.ast}});
  EXPECT_TRUE(parent_catalog);
  // Const, yet it records what it sees: the observations are read after the pipeline has run and
  // kept in the result, because the object ends with this function.
  const CultureObservation observation(std::move(*parent_catalog), culture_policies(), reviewed, std::move(merge));
  auto pipeline = planning::dag_pipeline::run_dag_pipeline(dag, documents, parent, observation);
  PipelineRun out{pipeline ? std::expected<CultureDocumentState, std::string>(std::move(pipeline->final_state))
                           : std::unexpected(pipeline.error()),
                  observation.observations()};
  return out;
}

TEST(CultureObservation, ObservationsOfReplacingAndLayeredMods) {
  // `rep` replaces the file and keeps only north, where it puts e (of east) as e2 by review;
  // `add` is layered on it and adds a group.
  auto dag = make_path_dag({{"rep", 1, {}}, {"add", 2, {"rep"}}}, {"rep"});
  dag.path = std::string(kPath);
  const std::string replaced = "north = { graphical_culture = westerngfx a = { primary = AAA } e2 = { primary = EEE } }\n";
  const Documents documents{{"rep", culture_module("rep", replaced)},
                            {"add", culture_module("add", replaced + "south = { d = { primary = DDD } }\n")}};
  const ReviewedCultureMapping reviewed{{"rep", {{"e", "e2"}}}};
  CountingMerge merge;
  const auto result = run(dag, documents, reviewed, merge.function());
  ASSERT_TRUE(result.final_state) << result.final_state.error();
  ASSERT_EQ(result.observations.size(), 2u);
  const auto& replacing = result.observations[0];
  // south is gone from the replacing side and c is no reviewed source; e stays by review, b
  // by its group.
  EXPECT_EQ(names(replacing.parent.cultures), (std::vector<std::string>{"a", "b", "e"}));
  EXPECT_EQ(replacing.parent.groups.size(), 3u);  // the other tables stay
  EXPECT_EQ(replacing.renames, (cultures::CultureMapping{{"e", "e2"}}));
  // The layered mod sees the replacing one's document whole, without reviewed renames.
  const auto& layered = result.observations[1];
  EXPECT_EQ(names(layered.parent.cultures), (std::vector<std::string>{"a", "e2"}));
  EXPECT_EQ(names(layered.child.cultures), (std::vector<std::string>{"a", "d", "e2"}));
  EXPECT_TRUE(layered.renames.empty());
  // A single chain has no two parents to join, so the merge is not called.
  EXPECT_EQ(merge.calls, 0);
  // These are the groups of add's own document. It is not merged with the base, so east does not
  // come back.
  EXPECT_EQ(top_keys(result.final_state->ast.statements), (std::vector<std::string>{"north", "south"}));
}

TEST(CultureObservation, Joins) {
  // Ends in a space, a brace and a newline, three characters; the last row cuts them off to put e2
  // inside north before closing it again.
  const std::string only_north = "north = { graphical_culture = westerngfx a = { primary = AAA } b = { primary = BBB } }\n";
  const struct {
    const char* name;
    std::vector<planning::testing::NodeSpec> nodes;
    std::vector<std::string> replacers;
    Documents documents;
    // In the last row rep maps e to e2. Its side is completed with east, which the other tip
    // keeps, and then holds both e and e2; under the mapping they share one identity, so the join
    // is refused.
    ReviewedCultureMapping reviewed;
    bool conflict;
    // Intermediate joins alone are counted. x and y both need the join of p and q, and it is made
    // once; tips left at the end are joined without this merge, as the rows with no dependencies
    // show with 0.
    int merges;
    // In the first row rep has north alone. keep still has south, so rep's side is completed with
    // it; east is in neither side and stays out, which gives north and south for both.
    std::vector<std::vector<std::string>> side_keys;  // of the last merge
    // In the fourth row west, which `other` adds, is missing from the outcome: the final join
    // hands back the base and not a union of the tips.
    std::string outcome;  // the final document's top-level keys, or the error
  } cases[] = {
      {"the replacing side gets the base's group the other side keeps, not the one neither has",
       {{"rep", 1, {}}, {"keep", 2, {}}, {"top", 3, {"rep", "keep"}}},
       {"rep"},
       {{"rep", culture_module("rep", "north = { a = { primary = AAA } }\n")},
        {"keep", culture_module("keep", "north = { a = { primary = AAA } } south = { c = { primary = CCC } }\n")},
        {"top", culture_module("top", kBase)}},
       {},
       false,
       1,
       {{"north", "south"}, {"north", "south"}},
       "north south east"},
      {"two mods over the same two parents are layered on one join",
       {{"p", 1, {}}, {"q", 2, {}}, {"x", 3, {"p", "q"}}, {"y", 4, {"p", "q"}}},
       {},
       {{"p", culture_module("p", kBase)},
        {"q", culture_module("q", kBase)},
        {"x", culture_module("x", kBase)},
        {"y", culture_module("y", kBase)}},
       {},
       false,
       1,
       {{"north", "south", "east"}, {"north", "south", "east"}},
       "north south east"},
      {"a conflict left by the merge ends the run",
       {{"p", 1, {}}, {"q", 2, {}}, {"x", 3, {"p", "q"}}},
       {},
       {{"p", culture_module("p", kBase)}, {"q", culture_module("q", kBase)}, {"x", culture_module("x", kBase)}},
       {},
       true,
       1,
       {{"north", "south", "east"}, {"north", "south", "east"}},
       "culture dependency parent has unresolved conflicts; identity correspondence requires review"},
      {"the final join of two tips gives the base back, unmerged",
       {{"rep", 1, {}}, {"other", 2, {}}},
       {"rep"},
       {{"rep", culture_module("rep", only_north)},
        {"other", culture_module("other", std::string(kBase) + "west = { w = { primary = WWW } }\n")}},
       {},
       false,
       0,
       {},
       "north south east"},
      {"a replacing tip whose completed side holds a culture and its rename fails the final join",
       {{"rep", 1, {}}, {"other", 2, {}}},
       {"rep"},
       {{"rep", culture_module("rep", only_north.substr(0, only_north.size() - 3) + " e2 = { primary = EEE } }\n")},
        {"other", culture_module("other", kBase)}},
       {{"rep", {{"e", "e2"}}}},
       false,
       0,
       {},
       "[CultureFinding { code: \"ambiguous_culture_correspondence\", message: \"cultures `e` and `e2` share canonical "
       "identity eu4.culture:e; correspondence needs review\", location: None }]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dag = make_path_dag(c.nodes, c.replacers);
    dag.path = std::string(kPath);
    CountingMerge merge;
    merge.conflict = c.conflict;
    const auto result = run(dag, c.documents, c.reviewed, merge.function());
    EXPECT_EQ(merge.calls, c.merges);
    EXPECT_EQ(merge.side_keys, c.side_keys);
    std::string outcome;
    if (result.final_state) {
      for (const auto& key : top_keys(result.final_state->ast.statements)) outcome += (outcome.empty() ? "" : " ") + key;
      EXPECT_EQ(result.final_state->relative_path, kPath);
    } else {
      outcome = result.final_state.error();
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

// Without a double: one parent renames a culture (block unchanged), the other adds a field to
// it; the transform-module merge joins them into one culture under the new name.
TEST(CultureObservation, IntermediateJoinMatchesACultureWithItsRename) {
  constexpr std::string_view base = "north = { a = { primary = AAA male_names = { Olaf } } }\n";
  // top depends on both others, which forces the join. Its own text does not matter here, since
  // the test looks at what it is compared with.
  auto dag = make_path_dag({{"ren", 1, {}}, {"add", 2, {}}, {"top", 3, {"ren", "add"}}});
  dag.path = std::string(kPath);
  const Documents documents{
      {"ren", culture_module("ren", "north = { renamed = { primary = AAA male_names = { Olaf } } }\n")},
      {"add", culture_module("add", "north = { a = { primary = AAA male_names = { Olaf } dynasty_names = { Sven } } }\n")},
      {"top", culture_module("top", base)}};
  const auto parent = culture_module("", base);
  auto parent_catalog = cultures::parse_culture_hierarchy(
      std::vector<cultures::CultureDocument>{{*model::game_path::GamePathBuf::parse(kPath), parent.ast}});
  ASSERT_TRUE(parent_catalog);
  const ReviewedCultureMapping reviewed;
  const CultureObservation observation(std::move(*parent_catalog), culture_policies(), reviewed);
  // `top` is layered on the join: its parent catalogue is the joined document's.
  const auto pipeline = planning::dag_pipeline::run_dag_pipeline(dag, documents, parent, observation);
  ASSERT_TRUE(pipeline) << pipeline.error();
  ASSERT_EQ(observation.observations().size(), 3u);
  // Observations come in graph order, ren and add first, so index 2 is top.
  const auto& joined = observation.observations()[2].parent;
  EXPECT_EQ(names(joined.cultures), (std::vector<std::string>{"renamed"}));
  // dynasty_names comes from add, which wrote it under `a`; the two fields both parents have
  // appear once.
  EXPECT_EQ(top_keys(joined.cultures.at("renamed").value.items()), (std::vector<std::string>{"primary", "male_names", "dynasty_names"}));
}

TEST(CultureParentView, OutsideTheFamilyAMalformedParentAndNoBase) {
  const auto dag = make_path_dag({});
  const Documents none;
  const ReviewedCultureMapping reviewed;
  // The result has two levels: an empty optional for a path outside the culture family, and inside
  // it either the view or the findings. The checks below test the outer level before the inner
  // one.
  EXPECT_FALSE(culture_parent_view({"common/religions/00_religion.txt", dag, nullptr, none, culture_policies(), reviewed}));

  const auto malformed = culture_module("", "north = { a = { primary = AAA } } stray\n");
  const auto refused = culture_parent_view({kPath, dag, &malformed, none, culture_policies(), reviewed});
  ASSERT_TRUE(refused && !*refused);
  // The hierarchy's findings are folded into the message of one finding, which carries its own
  // code and no location.
  ASSERT_EQ(refused->error().size(), 1u);
  EXPECT_EQ(refused->error()[0].code, kUnresolvedParentView);
  EXPECT_TRUE(refused->error()[0].message.starts_with("invalid culture parent view: [CultureFinding {"))
      << refused->error()[0].message;
  EXPECT_FALSE(refused->error()[0].location);

  // Without a base document the mods are observed against an empty catalogue: nothing renamed.
  auto one = make_path_dag({{"m", 1, {}}});
  one.path = std::string(kPath);
  const Documents documents{{"m", culture_module("m", kBase)}};
  const auto view = culture_parent_view({kPath, one, nullptr, documents, culture_policies(), reviewed});
  // The failure text reads the error only when there is one; asking an empty or successful result
  // for it would be invalid.
  ASSERT_TRUE(view && *view) << (view && !*view ? cultures::debug_findings((*view).error()) : "");
  EXPECT_TRUE((*view)->renames.empty());
  EXPECT_TRUE((*view)->group_moves.empty());
}

TEST(CultureParentView, RenamesAndMovesAcrossTheLineage) {
  // `mover` moves b to south; `renamer`, layered on it, renames a with its block unchanged.
  auto dag = make_path_dag({{"mover", 1, {}}, {"renamer", 2, {"mover"}}});
  dag.path = std::string(kPath);
  const auto base = culture_module("", kBase);
  const std::string moved =
      "north = { graphical_culture = westerngfx a = { primary = AAA } }\n"
      "south = { c = { primary = CCC } b = { primary = BBB } }\n"
      "east = { e = { primary = EEE } }\n";
  std::string renamed = moved;
  // `a = ` first occurs at the culture a, because the keys before it end in h and e. Replacing
  // that one letter gives z the same block.
  renamed.replace(renamed.find("a = "), 1, "z");
  const Documents documents{{"mover", culture_module("mover", moved)}, {"renamer", culture_module("renamer", renamed)}};
  const ReviewedCultureMapping reviewed;
  const auto view = culture_parent_view({kPath, dag, &base, documents, culture_policies(), reviewed});
  ASSERT_TRUE(view && *view) << (view && !*view ? cultures::debug_findings((*view).error()) : "");
  // The view spans both mods: the move was made by the first and the rename by the second, yet
  // both are given against the base.
  EXPECT_EQ((*view)->renames, (std::map<std::string, std::string>{{"a", "z"}}));
  ASSERT_EQ((*view)->group_moves.size(), 1u);
  EXPECT_EQ((*view)->group_moves[0].culture, "b");
  EXPECT_EQ((*view)->group_moves[0].from, "north");
  EXPECT_EQ((*view)->group_moves[0].to, "south");
  // b's block does not name this field; it belonged to north, and south has no such field of its
  // own.
  EXPECT_EQ((*view)->group_moves[0].fields.size(), 1u);  // north's graphical_culture
}

}  // namespace
}  // namespace kelm::merge::transform::culture::dag

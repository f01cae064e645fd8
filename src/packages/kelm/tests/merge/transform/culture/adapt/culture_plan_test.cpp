/*
 * Runs the culture adaptation planner over small playsets built in memory and checks its notes,
 * paths, derived documents, correspondence and timing stages. Each table row fills a
 * CulturePlaysetFixture, takes reviewed renames from it, may adjust the arguments, and then has it
 * finished into the inputs of plan_culture_adaptation. The order matters: a rename hashes a file's
 * stored text, so files come first, and finish() indexes the mods once no more files will be
 * added. The call has to succeed in each row, so a refused adaptation shows as notes in the plan
 * and not as an error.
 */
#include "kelm/merge/transform/culture/adapt/culture_plan.h"

#include <gtest/gtest.h>

#include <functional>

#include "kelm/logging/timing/stage_timing.h"
#include "kelm/merge/planning/dag/path_dag.h"
#include "merge/transform/culture/adapt/culture_plan_fixture.h"

namespace kelm::merge::transform::culture::adapt {
namespace {

using model::game_path::GamePathBuf;
using project::cultures::CultureRenameEntry;

constexpr std::string_view kBaseCultures = "g = { a = { primary = X } b = { } }\nh = { c = { } }\n";
// m renames a to a2 in its copy of the base file.
constexpr std::string_view kRenamedCultures = "g = { a2 = { primary = X } b = { } }\nh = { c = { } }\n";
// The trigger stands on one line and the indent is a tab, so a rewritten copy differs from this
// text in layout as well as in the culture's name.
constexpr std::string_view kEvent = "namespace = e\ncountry_event = {\n\tid = e.1\n\ttrigger = { culture = a }\n}\n";

// Each text must be a valid game path, because the parse result is dereferenced at once. The set
// makes the order of the expected paths irrelevant.
std::set<GamePathBuf> paths(std::initializer_list<std::string_view> texts) {
  std::set<GamePathBuf> out;
  for (const auto text : texts) out.insert(*GamePathBuf::parse(text));
  return out;
}

// Copies byte for byte without decoding, so a test can search for a single windows-1252 byte.
std::string bytes_of(const DerivedDocument& document) { return {document.text.begin(), document.text.end()}; }

struct PlanRow {
  const char* name;
  std::function<void(CulturePlaysetFixture&)> playset;  // mods and files
  // False leaves the inputs without a base snapshot, for which the planner returns an empty plan
  // before its first stage.
  bool analysed_base = true;
  // Called after playset, because the fixture's rename() hashes the text stored for the file.
  std::function<std::vector<CultureRenameEntry>(const CulturePlaysetFixture&)> renames;
  // Runs before finish(), so it can still change the inputs as well as the arguments.
  std::function<void(CulturePlaysetFixture&, CulturePlanArguments&)> adjust;  // optional
  // Compared as a whole list, so it also shows how far the planner went: an extra, missing or
  // reordered stage fails the row.
  std::vector<std::string> stages;  // the plan's own stages, in order
  std::function<void(const CulturePlan&)> expect;
};

// The base game's culture file and m's renaming copy, with m's event naming the old culture.
void renaming_playset(CulturePlaysetFixture& t) {
  // The mod goes in before its files because file() takes the precedence from the mod's position
  // in the list: m gets 1, and the base game, which is not in the list, gets 0.
  t.add_mod("m");
  t.file(kBaseGame, kCultures00, kBaseCultures);
  t.file("m", kCultures00, kRenamedCultures);
  t.file("m", "events/e.txt", kEvent);
}

std::vector<CultureRenameEntry> m_renames_a(const CulturePlaysetFixture& t) { return {t.rename("a", "a2", "m")}; }

// Rows whose reviewed rename is refused expect a fourth stage after these, "culture: withheld
// references", and no correspondence.
const std::vector<std::string> kAllStages = {"culture: plan", "culture: module views", "culture: correspondence"};

TEST(CulturePlan, EdgeCasesOverSmallPlaysets) {
  const std::vector<PlanRow> rows = {
      {"no analysed base: the empty plan before any stage",
       renaming_playset, false, m_renames_a, nullptr, {},
       [](const CulturePlan& plan) {
         EXPECT_TRUE(plan.notes.empty() && plan.paths.empty() && plan.documents.empty());
         EXPECT_FALSE(plan.correspondence);
       }},
      {"no culture unit: the empty plan after the plan stage",
       [](CulturePlaysetFixture& t) {
         t.add_mod("m");
         t.file("m", "events/e.txt", kEvent);
       },
       true, [](const CulturePlaysetFixture&) { return std::vector<CultureRenameEntry>{}; }, nullptr,
       {"culture: plan"},
       [](const CulturePlan& plan) {
         EXPECT_TRUE(plan.notes.empty() && plan.paths.empty());
         EXPECT_FALSE(plan.correspondence);
       }},
      {"the first rename names a mod without a module: its note alone, the withheld paths",
       [](CulturePlaysetFixture& t) {
         renaming_playset(t);
         // ghost is a known mod with an event file but no culture file, so a rename can name it
         // and still find no module.
         t.add_mod("ghost");
         t.file("ghost", "events/ghost.txt", "namespace = g\n");
       },
       true,
       [](const CulturePlaysetFixture& t) {
         auto ghost = t.rename("b", "b2", "ghost");
         ghost.sha256 = std::string(64, 'a');
         // ghost comes first and its note is the only one expected: the valid rename of a behind
         // it adds no note and no mapping.
         return std::vector<CultureRenameEntry>{ghost, t.rename("a", "a2", "m")};
       },
       nullptr, {"culture: plan", "culture: module views", "culture: correspondence", "culture: withheld references"},
       [](const CulturePlan& plan) {
         EXPECT_EQ(plan.notes, std::vector<std::string>{"reviewed culture contributor `ghost` has no active module view"});
         // m's module no longer defines a, which m's event names.
         EXPECT_EQ(plan.paths, paths({kCultures00, "events/e.txt"}));
         EXPECT_FALSE(plan.correspondence);
         EXPECT_TRUE(plan.mapping.empty() && plan.documents.empty());
       }},
      {"a target whose group another file of the same mod wins",
       [](CulturePlaysetFixture& t) {
         renaming_playset(t);
         // Both files of m define group g. The g of 01_more.txt, which holds d alone, wins over
         // the one in 00_cultures.txt, so a2 is no longer in the winning definition.
         t.file("m", "common/cultures/01_more.txt", "g = { d = { } }\n");
       },
       true, m_renames_a, nullptr,
       {"culture: plan", "culture: module views", "culture: correspondence", "culture: withheld references"},
       [](const CulturePlan& plan) {
         EXPECT_EQ(plan.notes, std::vector<std::string>{"reviewed culture target `a2` is not owned by the winning "
                                                        "definition from m:common/cultures/00_cultures.txt"});
         EXPECT_FALSE(plan.correspondence);
       }},
      {"a group move without renames",
       [](CulturePlaysetFixture& t) {
         t.add_mod("m");
         t.file(kBaseGame, kCultures00, kBaseCultures);
         t.file("m", kCultures00, "g = { a = { primary = X } }\nh = { c = { } b = { } }\n");
       },
       true, [](const CulturePlaysetFixture&) { return std::vector<CultureRenameEntry>{}; }, nullptr, kAllStages,
       [](const CulturePlan& plan) {
         ASSERT_TRUE(plan.correspondence);
         EXPECT_TRUE(plan.correspondence->renames.empty());
         // The count is 0 because m has no file besides its culture file. The move is reported
         // apart from notes, which stay empty.
         EXPECT_EQ(plan.group_move_notes,
                   std::vector<std::string>{"culture `b` moves from group `g` to `h`; 0 indexed file(s) test these "
                                            "groups and see the moved culture"});
         EXPECT_TRUE(plan.notes.empty());
         EXPECT_EQ(plan.paths, paths({kCultures00}));
       }},
      {"an event rewritten with the configured indent and in windows-1252",
       [](CulturePlaysetFixture& t) {
         renaming_playset(t);
         // The title is UTF-8 here: the two bytes \xC3\x85 form one letter, which has to come out
         // as the single byte \xC5.
         t.file("m", "events/named.txt", "namespace = n\ncountry_event = { id = n.1 title = \"\xC3\x85land\" "
                                         "immediate = { change_culture = a } }\n");
         // Under common/cultures a reference is never rewritten here.
         t.file("m", "common/cultures/zz_notes.txt", "h = { e = { } }\n");
       },
       true, m_renames_a,
       [](CulturePlaysetFixture&, CulturePlanArguments& arguments) { arguments.indent = "  "; }, kAllStages,
       [](const CulturePlan& plan) {
         EXPECT_TRUE(plan.notes.empty()) << plan.notes.front();
         EXPECT_EQ(plan.mapping, (game::eu4::cultures::CultureMapping{{"a", "a2"}}));
         ASSERT_TRUE(plan.correspondence);
         // An ASSERT, since the documents are indexed below. The two events that name a get a
         // document each, the culture files none.
         ASSERT_EQ(plan.documents.size(), 2u);
         EXPECT_EQ(plan.documents[0].file.relative_path, "events/e.txt");
         // The event is laid out anew and not just patched: two spaces replace the tab, and the
         // one-line trigger opens into three lines.
         EXPECT_EQ(bytes_of(plan.documents[0]),
                   "namespace = e\ncountry_event = {\n  id = e.1\n  trigger = {\n    culture = a2\n  }\n}\n");
         EXPECT_EQ(plan.documents[1].file.relative_path, "events/named.txt");
         EXPECT_NE(bytes_of(plan.documents[1]).find("title = \"\xC5land\""), std::string::npos);
         EXPECT_NE(bytes_of(plan.documents[1]).find("change_culture = a2"), std::string::npos);
         // zz_notes.txt is held too, although it names neither a nor a2 and gets no document.
         EXPECT_EQ(plan.paths, paths({kCultures00, "common/cultures/zz_notes.txt", "events/e.txt", "events/named.txt"}));
       }},
      {"a referencing file with an unrepaired parse issue",
       [](CulturePlaysetFixture& t) {
         t.add_mod("m");
         t.file(kBaseGame, kCultures00, kBaseCultures);
         t.file("m", kCultures00, kRenamedCultures);
         t.file("m", "events/e.txt", kEvent, true);
       },
       true, m_renames_a, nullptr, kAllStages,
       [](const CulturePlan& plan) {
         EXPECT_EQ(plan.notes, std::vector<std::string>{"culture adaptation requires a repaired input: m:events/e.txt"});
         EXPECT_TRUE(plan.documents.empty());
         // The event is still held back, although no document is derived for it.
         EXPECT_TRUE(plan.paths.contains(*GamePathBuf::parse("events/e.txt")));
       }},
      {"a source culture reaching a culture field through a scripted effect's parameter",
       [](CulturePlaysetFixture& t) {
         renaming_playset(t);
         // The effect hands its parameter on to change_culture, so `culture = a` in call.txt sets
         // a culture although it is only an argument of set_people.
         t.file("m", "common/scripted_effects/set_people.txt", "set_people = { change_culture = $culture$ }\n");
         t.file("m", "events/call.txt",
                "namespace = c\ncountry_event = { id = c.1 immediate = { set_people = { culture = a } } }\n");
       },
       true, m_renames_a, nullptr, kAllStages,
       [](const CulturePlan& plan) {
         ASSERT_FALSE(plan.notes.empty());
         // The position after the path is left out of both checks, so only the file and the core
         // of the message are fixed.
         EXPECT_TRUE(plan.notes.front().starts_with("m:events/call.txt:"));
         EXPECT_NE(plan.notes.front().find("parameter `culture = a` reaches a culture field through `set_people`"),
                   std::string::npos);
         // With a note, every file naming a source culture is held too.
         EXPECT_EQ(plan.paths, paths({kCultures00, "common/scripted_effects/set_people.txt", "events/call.txt",
                                      "events/e.txt"}));
       }},
      {"a retained-path analysis with user file filters carries both notes",
       renaming_playset, true, m_renames_a,
       [](CulturePlaysetFixture& t, CulturePlanArguments& arguments) {
         // Even an empty set counts as a retained-path analysis, unlike the untouched field in the
         // other rows.
         t.inputs.retained_semantic_paths = std::set<std::string>{};
         arguments.no_user_filters = false;
       },
       kAllStages,
       [](const CulturePlan& plan) {
         EXPECT_EQ(plan.notes, (std::vector<std::string>{
                                   "culture adaptation needs the complete playset reference index; a retained-path "
                                   "analysis cannot prove reference closure",
                                   "culture adaptation cannot prove reference closure with extra_ignore_patterns; "
                                   "analyze without user file filters before accepting the transformation"}));
         EXPECT_EQ(plan.paths, paths({kCultures00, "events/e.txt"}));
       }},
  };
  const planning::dag::ReplacePathPolicy replace_policy;
  const planning::dag::DependencyOverrides overrides;
  const model::merge::ModuleViewOptions loader{replace_policy, overrides, 0};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CulturePlaysetFixture t;
    row.playset(t);
    const auto renames = row.renames(t);
    CulturePlanArguments arguments{loader, true, "\t", renames, true};
    if (row.adjust) row.adjust(t, arguments);
    // finish() appends one snapshot per mod, so it may run only once per fixture. The reference it
    // returns points into t, which lives until the end of the row.
    const auto& inputs = t.finish(row.analysed_base);
    // Starts after the fixture is complete, so the work of building it stays out of the stage
    // list.
    const auto recording = timing::TimingRecording::begin();
    auto plan = plan_culture_adaptation(inputs, arguments);
    std::vector<std::string> stages;
    for (const auto& stage : recording.finish().stages) stages.push_back(stage.name);
    ASSERT_TRUE(plan.has_value()) << plan.error().display();
    EXPECT_EQ(stages, row.stages);
    row.expect(*plan);
  }
}

}  // namespace
}  // namespace kelm::merge::transform::culture::adapt

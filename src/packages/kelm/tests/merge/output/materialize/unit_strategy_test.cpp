/*
 * Drives apply_unit_strategy with one plan entry at a time and checks what it leaves behind:
 * staged files, counters, warnings, the copy-through queue, recorded choices and the review unit.
 * A test describes contributors as Source values; entry_for writes their files and lists them in
 * the inventory, and apply builds a one-entry plan and a new review ledger before it hands over a
 * prepared analysis. The analyses are made by hand, so failed merges can be tried as easily as
 * successful ones. Report, outputs and inventory are shared by all calls in a test, so a table
 * clears what the next row would inherit.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/merge/output/materialize/unit_strategy.h"
#include "kelm/merge/plan/plan_entries.h"
#include "merge/review/plan_entry_fixture.h"
#include "testing/temp_dir.h"

namespace kelm::merge::output::materialize {
namespace {

namespace fs = std::filesystem;
using model::merge::MergePlanEntry;
using model::merge::MergePlanStrategy;
using model::merge::MergeReport;
using review::ReviewDisposition;
using S = MergePlanStrategy;

// One file of a contributor: the base game, a stand-in base, or a mod.
struct Source {
  // Also the whole content of the contributor's file, so a staged "modB" line shows which
  // contributor was copied.
  std::string id;
  std::uint64_t precedence = 0;
  bool base = false;
  bool merge_base = false;
};
// The two bases share one id and differ only in the last flag, which decides here whether a
// structural unit of two mods is eligible or refused.
const Source kBase{"__game__eu4", 0, true, false};
const Source kSyntheticBase{"__game__eu4", 0, true, true};
const Source kModA{"modA", 1};
const Source kModB{"modB", 2};

// The order of the members is relied on twice: the expected values name them in this order, as
// designated initializers must, and the table test fills a Counters from the report by position.
struct Counters {
  std::uint64_t copied = 0, base_passthrough = 0, overlay = 0, generated = 0, manual = 0, engine = 0, noop = 0,
                per_entry = 0;
  friend bool operator==(const Counters&, const Counters&) = default;
};
std::ostream& operator<<(std::ostream& os, const Counters& c) {
  return os << "copied=" << c.copied << " base_passthrough=" << c.base_passthrough << " overlay=" << c.overlay
            << " generated=" << c.generated << " manual=" << c.manual << " engine=" << c.engine << " noop=" << c.noop
            << " per_entry=" << c.per_entry;
}

// The count of 2 lets a row see whether it reaches the report: merged outcomes add it, while a
// conflict that writes such an output as its fallback does not.
MergedOutput merged(std::string text, bool equal_to_base = false) {
  MergedOutput out;
  out.output.merged_text = std::move(text);
  out.output.equal_to_base = equal_to_base;
  out.per_entry_noop_count = 2;
  return out;
}

// One conflict, c1, with one leaf, one decision and one view, so that tests can count what is
// recorded. The message starts the warnings and the summaries; deferred marks a conflict the rules
// put off, which changes the disposition from NeedsUserChoice to Deferred.
UnitConflicts conflicts(bool deferred) {
  UnitConflicts out{.message = "2 conflicts remain", .deferred = deferred, .conflict_ids = {"c1"}};
  out.leaf_conflicts = {{"ev", "name", "c1", std::nullopt, {}}};
  out.decisions = {{"x", "last_writer", "modB", "because"}};
  out.views = {{.conflict_id = "c1"}};
  return out;
}

UnitAnalysis structural(StructuralOutcome outcome) {
  return StructuralAnalysis{StructuralAnalysis::Kind::Outcome, std::move(outcome)};
}

struct Case {
  const char* label;
  S strategy;
  std::string path;
  std::vector<Source> sources;
  // A function, not a value, since the analysis is moved into the call and each row builds its
  // own.
  std::function<UnitAnalysis()> analysis;
  std::function<void(UnitRunOptions&)> options;
  // Expected.
  std::vector<std::pair<std::string, std::string>> staged;  // path and content
  Counters counters;
  std::vector<std::string> warnings;
  ReviewDisposition disposition;
  std::string note;
  std::vector<std::string> outputs;
  // A retained copy-through unit is queued and not staged by the call, so such rows expect one
  // queued item and no file.
  std::size_t queued = 0;
  std::size_t handler_resolutions = 0;
};

class UnitStrategy : public ::testing::Test {
 protected:
  // Writes each source's file ("{id}\n") and lists it in the file map; the entry as the plan
  // makes it.
  MergePlanEntry entry_for(S strategy, const std::string& path, const std::vector<Source>& sources) {
    // Adds to any list the path already has. A second call for the same path without clearing the
    // documents would leave the first call's contributors in the inventory, though not in the new
    // entry.
    auto& list = inventory_.documents[path];
    MergePlanEntry entry = kelm::testing::file_entry(path, strategy);
    for (const auto& s : sources) {
      const std::string root = s.merge_base ? "merge_base" : s.id;
      dir_.write(root + "/" + path, s.id + "\n");
      list.push_back({.contributor = s.id, .root = dir_ / root, .path = path, .precedence = s.precedence,
                      .is_base_game = s.base, .is_merge_base = s.merge_base, .parse_ok = true});
      entry.contributors.push_back(plan::plan_contributor(list.back()));
    }
    // The last source wins whatever its precedence says, so tests must list sources in rising
    // precedence.
    if (!entry.contributors.empty()) entry.winner = entry.contributors.back();
    return entry;
  }

  std::expected<void, error::MergeError> apply(const MergePlanEntry& entry, UnitAnalysis analysis,
                                               const UnitRunOptions& options) {
    // One entry in the plan means that slot 0 of the ledger is this unit.
    plan_.paths = {entry};
    // The ledger starts anew on each call, while report_ and outputs_ go on collecting until the
    // test clears them.
    review_ = std::move(review::ReviewLedger::from_plan(plan_).value());
    UnitRunContext context{inventory_, {dir_ / "staging", std::nullopt, {}}, resolutions_, frozen_,
                           transformations_, options};
    UnitRunRecords records{report_, review_, outputs_};
    return apply_unit_strategy(context, records, entry, std::move(analysis));
  }

  kelm::testing::TempDir dir_;
  input::resolve::InputInventory inventory_;
  project::ResolutionMap resolutions_;
  FrozenPayloads frozen_;
  std::vector<transform::PreparedTransformation> transformations_;
  model::merge::MergePlanResult plan_;
  review::ReviewLedger review_;
  MaterializedOutputs outputs_;
  MergeReport report_;
};

// For units that need no analysis, and for a structural unit that is refused; for an eligible
// structural unit this analysis is an error.
UnitAnalysis skipped() { return SkippedAnalysis{}; }
// The text means different things by kind: the merged file for Merged, the complete warning for
// LanguageMismatch, and for Failure the detail put after the path in the warning.
UnitAnalysis localisation(LocalisationAnalysis::Kind kind, std::string text) {
  return LocalisationAnalysis{kind, std::move(text), {}};
}
void force(UnitRunOptions& o) { o.force = true; }
void interactive_force(UnitRunOptions& o) {
  o.force = true;
  o.handler_capability = 2;
}
// Outputs are then neither staged, queued nor counted, but the review unit keeps its disposition
// and says that the output was omitted.
void retain_nothing(UnitRunOptions& o) { o.scope = model::merge::MergeReportScope::RetainedPathEvaluation; }

TEST_F(UnitStrategy, EveryRowOfTheTable) {
  const std::string ev = "events/x.txt";
  const std::string loc = "localisation/x_l_english.yml";
  // Conflicts and failed merges do not make the call itself fail. With a fallback made for the
  // conflicting definitions, that text is written; without one, the winner's whole file is copied,
  // which is modB's in these rows. The counters tell the reasons apart: an open conflict counts as
  // manual, a failure of the merge itself as engine, and both also count as generated because a
  // file was still written.
  const std::vector<Case> cases = {
      {"copy-through kept", S::CopyThrough, ev, {kModA}, skipped, {}, {}, {.copied = 1}, {},
       ReviewDisposition::Copy, "copied unchanged from the selected contributor", {ev}, 1},
      {"copy-through base passthrough", S::CopyThrough, ev, {kBase}, skipped, {}, {}, {.base_passthrough = 1}, {},
       ReviewDisposition::Copy, "copy-through output omitted", {}},
      {"copy-through of the base with --include-base", S::CopyThrough, ev, {kBase}, skipped,
       [](UnitRunOptions& o) { o.include_base = true; }, {}, {.copied = 1}, {}, ReviewDisposition::Copy,
       "copied unchanged from the selected contributor", {ev}, 1},
      {"copy-through not retained", S::CopyThrough, ev, {kModA}, skipped, retain_nothing, {}, {}, {},
       ReviewDisposition::Copy, "copy-through output omitted", {}},
      {"overlay", S::LastWriterOverlay, ev, {kModA, kModB}, skipped, {}, {{ev, "modB\n"}}, {.overlay = 1}, {},
       ReviewDisposition::Copy, "copied the highest-precedence contributor", {ev}},
      {"structural, sole mod", S::StructuralMerge, ev, {kBase, kModA},
       [] { return UnitAnalysis{StructuralAnalysis{StructuralAnalysis::Kind::SoleModContributor}}; }, {},
       {{ev, "modA\n"}}, {.generated = 1}, {}, ReviewDisposition::Copy,
       "structural merge was unnecessary; copied the sole mod contributor", {ev}},
      {"structural, no verified base", S::StructuralMerge, ev, {kBase, kModA, kModB},
       [] { return UnitAnalysis{StructuralAnalysis{StructuralAnalysis::Kind::NoVerifiedBase}}; }, {},
       {{ev, "modB\n"}}, {.generated = 1}, {}, ReviewDisposition::Copy,
       "no verified semantic base; copied the highest-precedence contributor", {ev}, 0, 1},
      {"structural merged", S::StructuralMerge, ev, {kBase, kModA, kModB},
       [] { return structural(merged("merged = yes\n")); }, {}, {{ev, "merged = yes\n"}},
       {.generated = 1, .per_entry = 2}, {}, ReviewDisposition::Safe, "structural merge completed safely", {ev}},
      {"structural merged equal to the base", S::StructuralMerge, ev, {kBase, kModA, kModB},
       [] { return structural(merged("x\n", true)); }, {}, {}, {.noop = 1, .per_entry = 2}, {},
       ReviewDisposition::Safe, "structural merge completed safely", {}, 0, 1},  // the materialiser's noop record
      {"conflict with the playset's versions of its definitions", S::StructuralMerge, ev, {kBase, kModA, kModB},
       [] {
         // The fallback is a whole file text in which ev is modB's version. Since it exists, it is
         // staged instead of modB's file, and the warning names the definition with its mod, ev
         // (modB), and not the path.
         auto c = conflicts(false);
         c.fallback = merged("ev = { name = b }\n");
         c.fallbacks = {{"ev", "modB"}};
         return structural(std::move(c));
       },
       {}, {{ev, "ev = { name = b }\n"}}, {.generated = 1, .manual = 1},
       {"2 conflicts remain for events/x.txt; needs_user_choice deferred, wrote the playset's version of the "
        "conflicting definitions: ev (modB)"},
       ReviewDisposition::NeedsUserChoice,
       "2 conflicts remain; wrote the playset's version of the conflicting definitions: ev (modB)", {ev}, 0, 1},
      {"kelm's own failure to write a definition, under --force", S::StructuralMerge, ev, {kBase, kModA, kModB},
       [] {
         auto c = conflicts(false);
         // With this flag the same conflict is an engine failure: the staged text does not change,
         // but engine is counted in place of manual and the disposition becomes EngineFailure.
         c.kelm_failure = true;
         c.fallback = merged("ev = { name = b }\n");
         c.fallbacks = {{"ev", "modB"}};
         return structural(std::move(c));
       },
       force, {{ev, "ev = { name = b }\n"}}, {.generated = 1, .engine = 1},
       {"2 conflicts remain for events/x.txt; engine_failure deferred, wrote the playset's version of the "
        "conflicting definitions: ev (modB)"},
       ReviewDisposition::EngineFailure,
       "2 conflicts remain; wrote the playset's version of the conflicting definitions: ev (modB)", {ev}, 0, 1},
      {"conflict of a text file under --force", S::StructuralMerge, ev, {kBase, kModA, kModB},
       [] { return structural(conflicts(false)); }, force, {{ev, "modB\n"}, {".kelm/conflicts/events/x.txt", ""}},
       {.generated = 1, .manual = 1},
       {"2 conflicts remain for events/x.txt; wrote manual conflict marker .kelm/conflicts/events/x.txt",
        "2 conflicts remain for events/x.txt; needs_user_choice deferred, fell back to the playset's files: "
        "events/x.txt (modB)"},
       ReviewDisposition::NeedsUserChoice, "2 conflicts remain; fell back to the playset's files: events/x.txt (modB)",
       {ev}, 0, 1},
      {"conflict of a binary file under --force", S::StructuralMerge, "gfx/x.dds", {kBase, kModA, kModB},
       [] { return structural(conflicts(false)); }, interactive_force, {{"gfx/x.dds", "modB\n"}},
       {.generated = 1, .manual = 1},
       {"2 conflicts remain for gfx/x.dds; needs_user_choice deferred, fell back to the playset's files: gfx/x.dds "
        "(modB)"},
       ReviewDisposition::NeedsUserChoice, "2 conflicts remain; fell back to the playset's files: gfx/x.dds (modB)",
       {"gfx/x.dds"}, 0, 1},
      {"conflict the rules deferred, under --force", S::StructuralMerge, ev, {kBase, kModA, kModB},
       [] { return structural(conflicts(true)); }, force, {{ev, "modB\n"}}, {.generated = 1, .manual = 1},
       {"2 conflicts remain for events/x.txt; needs_user_choice deferred, fell back to the playset's files: "
        "events/x.txt (modB)"},
       ReviewDisposition::Deferred, "2 conflicts remain; fell back to the playset's files: events/x.txt (modB)", {ev},
       0, 1},
      {"failed merge", S::StructuralMerge, ev, {kBase, kModA, kModB},
       [] {
         // The error has no subject, so it reads "validation error: bad tree" without a path, and
         // the warning adds the path itself.
         return structural(StructuralFailed{error::MergeError::validation(std::nullopt, "bad tree")});
       },
       {}, {{ev, "modB\n"}}, {.generated = 1, .engine = 1},
       {"structural merge failed: validation error: bad tree for events/x.txt; engine_failure deferred, fell back to "
        "the playset's files: events/x.txt (modB)"},
       ReviewDisposition::EngineFailure,
       "structural merge failed: validation error: bad tree; fell back to the playset's files: events/x.txt (modB)",
       {ev}},
      {"panicked backend", S::StructuralMerge, ev, {kBase, kModA, kModB},
       [] { return structural(StructuralPanicked{}); }, {}, {{ev, "modB\n"}}, {.generated = 1, .engine = 1},
       {"structural merge panicked for events/x.txt; engine_failure deferred, fell back to the playset's files: "
        "events/x.txt (modB)"},
       ReviewDisposition::EngineFailure,
       "structural backend panicked; fell back to the playset's files: events/x.txt (modB)", {ev}},
      {"refused: two mods over a stand-in base", S::StructuralMerge, ev, {kSyntheticBase, kModA, kModB}, skipped, {},
       {{ev, "modB\n"}}, {.generated = 1}, {}, ReviewDisposition::Copy,
       "structural merge unsupported: a real vanilla file is required as the semantic merge base; copied the "
       "highest-precedence contributor",
       {ev}, 0, 1},
      {"localisation merged", S::LocalisationMerge, loc, {kModA, kModB},
       [] { return localisation(LocalisationAnalysis::Kind::Merged, "l_english:\n"); }, {}, {{loc, "l_english:\n"}},
       {.generated = 1}, {}, ReviewDisposition::Safe, "merged localisation keys", {loc}},
      {"localisation languages differ", S::LocalisationMerge, loc, {kModA, kModB},
       [] { return localisation(LocalisationAnalysis::Kind::LanguageMismatch, "languages differ"); }, {},
       {{loc, "modB\n"}}, {.overlay = 1}, {"languages differ"}, ReviewDisposition::Copy,
       "localisation languages differed; copied the highest-precedence contributor", {loc}},
      {"localisation failed", S::LocalisationMerge, loc, {kModA, kModB},
       [] { return localisation(LocalisationAnalysis::Kind::Failure, "bad header"); }, {}, {{loc, "modB\n"}},
       {.overlay = 1}, {"localisation merge overlay for localisation/x_l_english.yml: bad header"},
       ReviewDisposition::Copy, "localisation merge failed safely; copied the highest-precedence contributor", {loc}},
      {"localisation contributors unavailable", S::LocalisationMerge, loc, {kModA, kModB},
       [] { return localisation(LocalisationAnalysis::Kind::ContributorsUnavailable, ""); }, {}, {{loc, "modB\n"}},
       {.overlay = 1}, {}, ReviewDisposition::Copy,
       "localisation contributors unavailable; copied the highest-precedence contributor", {loc}},
      {"unsupported input under --force", S::ManualConflict, ev, {kModA, kModB}, skipped, force,
       {{ev, "modB\n"}}, {.generated = 1},
       {"cached parse issues in modA for events/x.txt; unsupported input deferred, copied the playset's file; "
        "--force applies only to genuine conflicts"},
       ReviewDisposition::UnsupportedInput,
       "cached parse issues in modA; fell back to the playset's files: events/x.txt (modB)", {ev}},
      {"generated", S::Generated, "events/kelm_gen.txt", {}, skipped, {}, {{"events/kelm_gen.txt", "gen = yes\n"}},
       {.generated = 1}, {}, ReviewDisposition::Safe, "generated by a reviewed transformation",
       {"events/kelm_gen.txt"}},
      {"generated, not retained", S::Generated, "events/kelm_gen.txt", {}, skipped, retain_nothing, {}, {}, {},
       ReviewDisposition::Safe, "generated output omitted", {}},
  };
  // Set once, since no row changes it. The two generated rows have no sources, and the staged text
  // of the first comes from this payload, found by the path it emits.
  transformations_.push_back({.name = "gui", .emitted = {{kelm::testing::path_buf("events/kelm_gen.txt"), "gen = yes\n"}}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A file left by an earlier row under the same path could satisfy the existence check, or
    // break the one for absence.
    fs::remove_all(dir_ / "staging");
    // Many rows share events/x.txt, and entry_for adds to the list it finds under that path.
    inventory_.documents.clear();
    report_ = {};
    outputs_ = {};
    UnitRunOptions options;
    if (c.options) c.options(options);
    MergePlanEntry entry = entry_for(c.strategy, c.path, c.sources);
    // The note opens both the warning and the summary. Without one a general text stands in, as
    // the module test below shows.
    if (c.strategy == S::ManualConflict) entry.notes = {"cached parse issues in modA"};
    auto applied = apply(entry, c.analysis(), options);
    ASSERT_TRUE(applied) << applied.error().display();

    for (const auto& [path, content] : c.staged) {
      ASSERT_TRUE(fs::exists(dir_ / "staging" / path)) << path;
      // Empty content means that only the file's existence is checked, as for the conflict marker,
      // whose text is not fixed here.
      if (!content.empty()) EXPECT_EQ(kelm::testing::slurp(dir_ / "staging" / path), content);
    }
    // Rows with no staged file check just the unit's own path, which also covers a queued copy:
    // the call has not written it.
    if (c.staged.empty()) EXPECT_FALSE(fs::exists(dir_ / "staging" / c.path));
    const Counters counters{report_.copied_file_count,  report_.base_passthrough_skipped_file_count,
                            report_.overlay_file_count, report_.generated_file_count,
                            report_.manual_conflict_count, report_.engine_failure_count,
                            report_.noop_skipped_file_count, report_.per_entry_noop_skipped_count};
    EXPECT_EQ(counters, c.counters);
    EXPECT_EQ(report_.warnings, c.warnings);
    EXPECT_EQ(outputs_.copy_through_queue.size(), c.queued);
    EXPECT_EQ(report_.handler_resolutions.size(), c.handler_resolutions);
    const review::ReviewUnit& unit = *review_.slot(0);
    EXPECT_EQ(unit.disposition, c.disposition);
    EXPECT_EQ(unit.summary, c.note);
    EXPECT_EQ(unit.output_paths, c.outputs);
  }
}

TEST_F(UnitStrategy, DeferralsAreRecordedForTheReview) {
  const auto entry = entry_for(S::StructuralMerge, "events/x.txt", {kBase, kModA, kModB});
  ASSERT_TRUE(apply(entry, structural(conflicts(false)), {}));
  // The conflict itself, and the playset's whole file that stands in its place: what that copy
  // drops of modA is listed with the file.
  ASSERT_EQ(report_.conflict_resolutions.size(), 2u);
  EXPECT_EQ(report_.conflict_resolutions[0].reason, "2 conflicts remain");
  EXPECT_EQ(report_.conflict_resolutions[0].leaf_conflicts.size(), 1u);
  // An empty first field stands for the whole file; a fallback for a single definition carries its
  // key, as {"ev", "modB"} does in the table.
  EXPECT_EQ(report_.conflict_resolutions[0].fallbacks, (std::vector<model::merge::ConflictFallback>{{"", "modB"}}));
  EXPECT_TRUE(report_.conflict_resolutions[1].leaf_conflicts.empty());
  EXPECT_EQ(report_.conflict_resolutions[1].path, "events/x.txt");
  EXPECT_EQ(report_.handler_resolutions[0].action, "last_writer");
  // The ledger is asked for the unit by its kind and path, with "file:" before events/x.txt.
  ASSERT_NE(review_.recorded_conflicts("file:events/x.txt"), nullptr);
  EXPECT_EQ(review_.recorded_conflicts("file:events/x.txt")->views.size(), 1u);
}

// A conflict whose definitions cannot be told apart (a technology file repeats `technology`)
// leaves the playset's whole file; its record names the definitions of the other mods that copy
// does not load, in place of the whole file.
TEST_F(UnitStrategy, AWholeFileCopyNamesWhatTheOtherModsLose) {
  const std::string path = "common/technologies/adm.txt";
  const auto entry = entry_for(S::StructuralMerge, path, {kBase, kModA, kModB});
  // Puts one contributor's parsed file into the inventory. All three files have the same path, so
  // mod_id is what tells them apart, and it is the same id the entry lists.
  const auto load = [&](const std::string& id, std::string_view text) {
    auto file = std::make_shared<game::eu4::script::ParsedScriptFile>();
    file->mod_id = id;
    file->relative_path = path;
    file->source = std::string(text);
    file->ast = game::eu4::script::parser::parse_clausewitz_content(path, file->source).first;
    inventory_.semantic_snapshot_inputs.insert_loaded(std::move(file));
  };
  // By position, modA changes 0 (a = 1) and 2 (c = 3), and modB changes 1 (b = 2) and 2 (c = 3).
  // When modB's file loads whole, modA loses only technology[0]: its item 1 is the base's own, and
  // its item 2 is the same in modB's file.
  load(kBase.id, "technology = { a = 0 }\ntechnology = { b = 0 }\ntechnology = { c = 0 }\n");
  load(kModA.id, "technology = { a = 1 }\ntechnology = { b = 0 }\ntechnology = { c = 3 }\n");
  load(kModB.id, "technology = { a = 0 }\ntechnology = { b = 2 }\ntechnology = { c = 3 }\n");
  ASSERT_TRUE(apply(entry, structural(conflicts(false)), {}));
  ASSERT_EQ(report_.conflict_resolutions.size(), 2u);
  const auto& copy = report_.conflict_resolutions[1];
  EXPECT_EQ(copy.path, path);
  ASSERT_EQ(copy.leaf_conflicts.size(), 1u);
  EXPECT_EQ(copy.leaf_conflicts[0].address_key, "technology[0]");
  ASSERT_EQ(copy.leaf_conflicts[0].contributors.size(), 1u);
  EXPECT_EQ(copy.leaf_conflicts[0].contributors[0].mod_id, "modA");
  // Only the end of the reason is compared; it gives the mod and then its lost definitions.
  EXPECT_TRUE(copy.reason.ends_with("so modB's whole file loads and not these definitions of the others: modA: "
                                    "technology[0]"))
      << copy.reason;
}

TEST_F(UnitStrategy, ChoiceOfACopyIsRecordedWhenTwoModsContribute) {
  const auto entry = entry_for(S::StructuralMerge, "events/x.txt", {kSyntheticBase, kModA, kModB});
  ASSERT_TRUE(apply(entry, skipped(), {}));
  ASSERT_EQ(report_.handler_resolutions.size(), 1u);
  const auto& choice = report_.handler_resolutions[0];
  EXPECT_EQ(choice.path, "events/x.txt");
  EXPECT_EQ(choice.action, "last_writer");
  EXPECT_EQ(choice.source, "modB");
  EXPECT_EQ(choice.rationale, review_.slot(0)->summary);
}

TEST_F(UnitStrategy, LocalisationLossesWarnAndNote) {
  const std::string loc = "localisation/x_l_english.yml";
  const auto entry = entry_for(S::LocalisationMerge, loc, {kModA, kModB});
  LocalisationAnalysis analysis{LocalisationAnalysis::Kind::Merged, "l_english:\n", {}};
  analysis.losses = {{"modA", loc, 2, 7, false}, {"modB", loc, 0, 0, true}};
  ASSERT_TRUE(apply(entry, std::move(analysis), {}));
  const std::vector<std::string> expected = {
      "localisation merge for localisation/x_l_english.yml: dropped 2 line(s) of localisation/x_l_english.yml "
      "(modA), first at line 7",
      "localisation merge for localisation/x_l_english.yml: localisation/x_l_english.yml (modB) is UTF-16 and "
      "contributes nothing"};
  EXPECT_EQ(report_.warnings, expected);
  // The same texts go to the report and to the unit's notes, and losses alone leave the
  // disposition Safe.
  EXPECT_EQ(review_.slot(0)->notes, expected);
  EXPECT_EQ(review_.slot(0)->disposition, ReviewDisposition::Safe);
}

TEST_F(UnitStrategy, ManualConflictModuleRemovesItsOutputs) {
  auto module = kelm::testing::module_entry("common/governments", "governments",
                                            {"common/governments/zzz.txt", "common/other/zzz.txt"},
                                            S::ManualConflict);
  // A leftover in staging: the deferred module must not only write nothing but also remove the
  // file already at its output path.
  dir_.write("staging/common/governments/zzz.txt", "old\n");
  UnitRunOptions options;
  // Force does not change the result, as the warning states: the input is unsupported, which is
  // not a genuine conflict.
  options.force = true;
  ASSERT_TRUE(apply(module, skipped(), options));
  EXPECT_FALSE(fs::exists(dir_ / "staging/common/governments/zzz.txt"));
  // One warning serves the whole module and names the first of its two output paths.
  EXPECT_EQ(report_.warnings,
            std::vector<std::string>{"input is not supported by a safe merge strategy for common/governments/zzz.txt; "
                                     "deferred complete module output; --force applies only to genuine conflicts"});
  EXPECT_EQ(review_.slot(0)->disposition, ReviewDisposition::UnsupportedInput);
}

// An analysis of the wrong kind is an error, not a reason to fall back to a copy, so a mispaired
// unit is reported and does not end in a plausible file.
TEST_F(UnitStrategy, AnalysesThatDoNotFitEndTheRun) {
  struct Case {
    const char* label;
    S strategy;
    std::string path;
    std::vector<Source> sources;
    std::function<UnitAnalysis()> analysis;
    std::string error;
  };
  // Completed in each row that uses it by the strategy's name, such as copy_through. The first row
  // fails for its own reason, since no transformation is prepared in this test.
  const std::string mismatch = "internal error: the unit analysis does not match its planned ";
  const std::vector<Case> cases = {
      {"generated without payload", S::Generated, "events/none.txt", {}, skipped,
       "validation error in events/none.txt: generated output has no frozen transformation payload"},
      {"localisation analysis of a structural unit", S::StructuralMerge, "events/x.txt", {kBase, kModA, kModB},
       [] { return localisation(LocalisationAnalysis::Kind::Merged, ""); },
       "validation error in events/x.txt: " + mismatch + "structural_merge strategy"},
      {"skipped analysis of an eligible structural unit", S::StructuralMerge, "events/x.txt",
       {kBase, kModA, kModB}, skipped, "validation error in events/x.txt: " + mismatch + "structural_merge strategy"},
      {"structural analysis of a localisation unit", S::LocalisationMerge, "localisation/x_l_english.yml",
       {kModA, kModB}, [] { return structural(StructuralPanicked{}); },
       "validation error in localisation/x_l_english.yml: " + mismatch + "localisation_merge strategy"},
      {"analysis of a copied unit", S::CopyThrough, "events/x.txt", {kModA},
       [] { return structural(StructuralPanicked{}); },
       "validation error in events/x.txt: " + mismatch + "copy_through strategy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    inventory_.documents.clear();
    auto applied = apply(entry_for(c.strategy, c.path, c.sources), c.analysis(), {});
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().display(), c.error);
  }
}

}  // namespace
}  // namespace kelm::merge::output::materialize

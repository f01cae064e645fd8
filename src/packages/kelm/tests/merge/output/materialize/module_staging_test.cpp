/*
 * Runs definition modules through staging with a ready-made analysis, to check that a module is
 * committed whole or not at all. Control goes from one outcome per output, through a stage
 * directory below .kelm, to the final tree under the staging root. A module that cannot be
 * committed is deferred: its outputs are removed, its report changes rolled back, the reason
 * recorded in report and ledger, and the playset's own files put at its inputs' paths. Tests fill
 * the inventory first, then call stage() and read the shared records afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/merge/output/materialize/module_staging.h"
#include "merge/review/plan_entry_fixture.h"
#include "testing/temp_dir.h"

namespace kelm::merge::output::materialize {
namespace {

namespace fs = std::filesystem;
using model::merge::DeferredUnitReason;
using model::merge::MergePlanEntry;
using model::merge::MergeReport;
using review::ReviewDisposition;

constexpr const char* kGov = "common/governments/zzz.txt";
constexpr const char* kOther = "common/other/zzz.txt";

// A successful outcome with just enough in it to be staged. The no-op count of 1 lets a test see
// that per-entry figures reach the report.
MergedOutput produced(std::string text, bool equal_to_base = false) {
  MergedOutput out;
  out.output.merged_text = std::move(text);
  out.output.equal_to_base = equal_to_base;
  out.per_entry_noop_count = 1;
  return out;
}

// The inventory has to be filled before stage(), which builds a fresh plan and ledger on each
// call. report_, outputs_ and the tree below root() carry over between calls, so a test that loops
// over cases resets the ones it checks.
class ModuleStaging : public ::testing::Test {
 protected:
  MergePlanEntry module(std::initializer_list<std::string_view> outputs,
                        std::optional<std::string> replace_prefix = std::nullopt) {
    auto entry = kelm::testing::module_entry("common/governments", "governments", outputs,
                                             model::merge::MergePlanStrategy::StructuralMerge, replace_prefix);
    auto& target = std::get<model::merge::MergeModuleTarget>(entry.target.value);
    // The inputs cover both directories whatever outputs the caller asks for. They are also the
    // paths that get the playset's files when the module is not written.
    target.input_paths = {kelm::testing::path_buf("common/governments/00.txt"),
                          kelm::testing::path_buf("common/other/00.txt")};
    entry.contributors = {kelm::testing::plan_mod("modA", 1), kelm::testing::plan_mod("modB", 2)};
    return entry;
  }

  // The base game's version of a module input.
  void base_file(const std::string& path, std::string_view text) {
    // Assigns the whole list, so for a path that mods also change this must run before mod_file(),
    // which appends.
    inventory_.documents[path] = {{.contributor = "__game__eu4", .root = dir_ / "game", .path = path,
                                   .is_base_game = true, .parse_ok = true}};
    game::eu4::script::ParsedScriptFile file;
    file.mod_id = "__game__eu4";
    file.relative_path = path;
    file.ast = game::eu4::script::parser::parse_clausewitz_content(path, text).first;
    file.source = text;
    // The text exists only as a parsed snapshot, with no file below the game root. That is enough
    // for looking up the names the base game defines.
    inventory_.semantic_snapshot_inputs.insert_loaded(
        std::make_shared<const game::eu4::script::ParsedScriptFile>(std::move(file)));
  }

  // A mod's version of a module input, on disk under the mod's root.
  void mod_file(const std::string& path, const std::string& mod, std::uint64_t precedence, std::string_view text) {
    // Written to disk as well as listed, because a fallback takes the mod's file as it is stored
    // there.
    dir_.write(mod + "/" + path, std::string(text));
    inventory_.documents[path].push_back(
        {.contributor = mod, .root = dir_ / mod, .path = path, .precedence = precedence, .parse_ok = true});
  }

  // An error in the returned value means that staging itself broke down; a deferral is a normal
  // result with its deferred flag set. Tests assert the first before they look at the second.
  std::expected<ModuleUnitResult, error::MergeError> stage(const MergePlanEntry& entry, ModuleAnalysis analysis) {
    plan_.paths = {entry};
    review_ = std::move(review::ReviewLedger::from_plan(plan_).value());
    UnitRunContext context{inventory_, {root(), std::nullopt, {}}, resolutions_, frozen_, {}, options_};
    // The records refer to the fixture's members, which is how a test sees what the call changed.
    UnitRunRecords records{report_, review_, outputs_};
    return stage_definition_module(context, records, entry, std::move(analysis));
  }

  fs::path root() const { return dir_ / "staging"; }
  // The .kelm directory itself may stay behind, as long as no stage is left in it.
  bool no_stage_left() const {
    if (!fs::exists(root() / ".kelm")) return true;
    return fs::is_empty(root() / ".kelm");
  }

  kelm::testing::TempDir dir_;
  input::resolve::InputInventory inventory_;
  project::ResolutionMap resolutions_;
  FrozenPayloads frozen_;
  UnitRunOptions options_;
  model::merge::MergePlanResult plan_;
  review::ReviewLedger review_;
  MaterializedOutputs outputs_;
  MergeReport report_;
};

// The whole successful path: the output replaces an earlier file, and what the outcome carries is
// booked once. Provenance is looked up in outputs_ by output path, while the trace and the
// definition provenance are in the report.
TEST_F(ModuleStaging, OneOutputIsCommittedAndBooked) {
  options_.provenance = true;
  auto out = produced("monarchy = {}\n");
  out.records = {{"monarchy", {"modA"}}};
  out.provenance = {{"monarchy", {"modA"}}};
  out.trace = {{"monarchy", {}}};
  ModuleAnalysis analysis{.warnings = {"common/governments/zzz.txt: a warning"}};
  analysis.outcomes.emplace_back(std::move(out));
  dir_.write(std::string("staging/") + kGov, "earlier\n");  // replaced by the commit
  auto result = stage(module({kGov}), std::move(analysis));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_FALSE(result->deferred);
  EXPECT_EQ(result->text, "merged the complete definition module safely");
  EXPECT_EQ(kelm::testing::slurp(root() / kGov), "monarchy = {}\n");
  EXPECT_TRUE(no_stage_left());
  EXPECT_EQ(report_.generated_file_count, 1u);
  EXPECT_EQ(report_.per_entry_noop_skipped_count, 1u);
  EXPECT_EQ(report_.warnings, std::vector<std::string>{"common/governments/zzz.txt: a warning"});
  EXPECT_EQ(outputs_.provenance.at(kGov).size(), 1u);
  EXPECT_EQ(report_.merge_trace.size(), 1u);
  EXPECT_EQ(report_.definition_provenance.size(), 1u);
  EXPECT_EQ(review_.slot(0)->disposition, ReviewDisposition::Safe);
  EXPECT_EQ(review_.slot(0)->output_paths, std::vector<std::string>{kGov});
}

// A result equal to the base game's file is skipped as a no-op in an overlay, since the game still
// loads its own. A module that replaces its namespace cannot count on that file, so the same
// result is a missing required output and defers the module as an engine failure.
TEST_F(ModuleStaging, OutputEqualToTheBase) {
  struct Case {
    const char* label;
    std::optional<std::string> replace_prefix;
    bool deferred;
  };
  for (const Case& c : {Case{"overlay", std::nullopt, false}, Case{"replacing its namespace", "common/governments", true}}) {
    SCOPED_TRACE(c.label);
    report_ = {};
    ModuleAnalysis analysis;
    analysis.outcomes.emplace_back(produced("x = 1\n", true));
    auto result = stage(module({kGov}, c.replace_prefix), std::move(analysis));
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->deferred, c.deferred);
    EXPECT_FALSE(fs::exists(root() / kGov));
    if (c.deferred) {
      EXPECT_EQ(result->text, "definition module did not produce its required staged output");
      EXPECT_EQ(report_.engine_failure_count, 1u);
      EXPECT_EQ(report_.definition_module_blocked_count, 1u);
      EXPECT_EQ(review_.slot(0)->disposition, ReviewDisposition::EngineFailure);
    } else {
      EXPECT_EQ(report_.noop_skipped_file_count, 1u);
      EXPECT_EQ(review_.slot(0)->disposition, ReviewDisposition::Safe);
      EXPECT_TRUE(review_.slot(0)->output_paths.empty());
    }
  }
}

// When two outputs define the same name in different directories, the base game's own files
// decide. In the first case they hold theocracy and monarchy against republic, with no name in
// both, so the module is deferred. In the second, theocracy is in both directories, which shows
// that the game itself has such repeats, and both outputs are committed.
TEST_F(ModuleStaging, NamesRepeatedAcrossDirectories) {
  struct Case {
    const char* label;
    std::string base_other;  // the base game's file in the second directory
    bool deferred;
  };
  const std::vector<Case> cases = {
      {"the base never repeats a name", "republic = {}\n", true},
      {"the base repeats one itself", "theocracy = {}\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // These are shared between the cases; files or documents left from one would answer for the
    // next.
    report_ = {};
    outputs_ = {};
    fs::remove_all(root());
    inventory_ = {};
    base_file("common/governments/00.txt", "theocracy = {}\nmonarchy = {}\n");
    base_file("common/other/00.txt", c.base_other);
    ModuleAnalysis analysis;
    // All three names occur in both outputs, in different orders, and alpha even with a different
    // kind of value. The message lists them sorted, so its text does not depend on the order in
    // the files.
    analysis.outcomes.emplace_back(produced("monarchy = {}\nzeta = {}\nalpha = {}\n"));
    analysis.outcomes.emplace_back(produced("zeta = {}\nmonarchy = {}\nalpha = 1\n"));
    auto result = stage(module({kGov, kOther}), std::move(analysis));
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->deferred, c.deferred);
    EXPECT_TRUE(no_stage_left());
    if (c.deferred) {
      EXPECT_EQ(result->reason_class, DeferredUnitReason::UnsupportedInput);
      EXPECT_EQ(result->text,
                "database common/governments defines alpha (in common/governments and common/other), monarchy (in "
                "common/governments and common/other), zeta (in common/governments and common/other) in more than "
                "one directory. The analyzed base game never repeats a name across those directories, so nothing "
                "establishes whether the game composes the two or lets one directory replace the other, and the "
                "extracted loading rules record neither the registration behavior nor the directory read order");
      EXPECT_FALSE(fs::exists(root() / kGov));
      EXPECT_FALSE(fs::exists(root() / kOther));
      EXPECT_EQ(report_.unsupported_input_count, 1u);
    } else {
      EXPECT_EQ(result->text, "merged the complete definition module safely across 2 directories");
      EXPECT_TRUE(fs::exists(root() / kGov));
      EXPECT_TRUE(fs::exists(root() / kOther));
    }
  }
}

// A later output that fails takes back everything the unit did to the report and the tree.
TEST_F(ModuleStaging, DeferralRollsTheUnitBack) {
  report_.warnings = {"earlier unit"};
  report_.dep_misuse = {{"modA", "A", "modB", "B", {}}};
  auto out = produced("monarchy = {}\n");
  out.stale_targets = {{.mod_id = "modA", .file_path = kGov}};
  // Would lift the finding for modA and modB from 0 to 3 if it stayed; the check below expects 0.
  out.dependency_counts = {{"modA", "modB", 3}};
  ModuleAnalysis analysis{.warnings = {"analysis warning"}};
  analysis.outcomes.emplace_back(std::move(out));
  // Outcomes go with outputs by position, so this failure belongs to kOther and comes after kGov's
  // good result.
  analysis.outcomes.emplace_back(StructuralFailed{error::MergeError::validation(std::nullopt, "broken")});
  // A file from an earlier run at a deferred output must go too, or it would pass for this run's
  // result.
  dir_.write(std::string("staging/") + kOther, "left from before\n");
  options_.force = true;
  auto result = stage(module({kGov, kOther}), std::move(analysis));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_TRUE(result->deferred);
  EXPECT_EQ(result->text, "cross-file module merge failed: validation error: broken");
  EXPECT_FALSE(fs::exists(root() / kGov));
  EXPECT_FALSE(fs::exists(root() / kOther));
  EXPECT_TRUE(no_stage_left());
  EXPECT_TRUE(report_.stale_vanilla_targets.empty());
  EXPECT_EQ(report_.dep_misuse[0].evidence.false_remove_count, 0u);
  // The analysis warning survives the rollback. The deferral's own warning comes last and names
  // the module by its first output, kGov, though it was the outcome for kOther that failed.
  EXPECT_EQ(report_.warnings,
            (std::vector<std::string>{"earlier unit", "analysis warning",
                                      "cross-file module merge failed: validation error: broken for " +
                                          std::string(kGov) +
                                          "; skipped complete module output; --force cannot commit a malformed "
                                          "complete module"}));
  EXPECT_EQ(report_.engine_failure_count, 1u);
  EXPECT_EQ(report_.definition_module_blocked_count, 1u);
  ASSERT_EQ(report_.conflict_resolutions.size(), 1u);
  EXPECT_EQ(report_.conflict_resolutions[0].deferred_reason, DeferredUnitReason::EngineFailure);
  EXPECT_TRUE(review_.slot(0)->output_paths.empty());
}

// Each row gives an analysis that yields no usable output, with the reason, disposition and
// warning it must lead to. The kind of outcome decides between an engine failure, unsupported
// input and a choice for the user.
TEST_F(ModuleStaging, DeferralsOfTheAnalysis) {
  struct Case {
    const char* label;
    std::function<ModuleAnalysis()> analysis;
    std::string reason;
    ReviewDisposition disposition;
    bool force_suffix;
  };
  // Conflicts with no fallback text, which is what makes the module unwritable. by_rules switches
  // between conflicts that were left open and ones a resolution deferred.
  const auto conflicts = [](bool by_rules) {
    ModuleAnalysis analysis;
    UnitConflicts c{.message = "1 conflict remains", .deferred = by_rules};
    c.leaf_conflicts = {{"monarchy", "rank", "c1", std::nullopt, {}}};
    c.views = {{.conflict_id = "c1"}};
    analysis.outcomes.emplace_back(std::move(c));
    return analysis;
  };
  const std::vector<Case> cases = {
      {"panicked", [] { ModuleAnalysis a; a.outcomes.emplace_back(StructuralPanicked{}); return a; },
       "cross-file module merge panicked", ReviewDisposition::EngineFailure, true},
      {"invalid setup", [] { ModuleAnalysis a; a.outcomes.emplace_back(UnitDeferred{"missing merge-key policy for x", DeferredUnitReason::UnsupportedInput}); return a; },
       "missing merge-key policy for x", ReviewDisposition::UnsupportedInput, true},
      {"conflicts", [&] { return conflicts(false); }, "1 conflict remains", ReviewDisposition::NeedsUserChoice, true},
      {"conflicts the rules deferred", [&] { return conflicts(true); },
       "definition module explicitly deferred by resolution", ReviewDisposition::NeedsUserChoice, false},
      {"an outcome missing", [] { return ModuleAnalysis{}; },
       "definition module analysis did not cover every output namespace", ReviewDisposition::EngineFailure, true},
  };
  // With force on, a warning also says that force cannot commit the module. The row deferred by a
  // resolution lacks that suffix, as the module there was held back by choice.
  options_.force = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    report_ = {};
    auto result = stage(module({kGov}), c.analysis());
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->text, c.reason);
    EXPECT_EQ(review_.slot(0)->disposition, c.disposition);
    EXPECT_EQ(review_.slot(0)->summary, c.reason);
    ASSERT_EQ(report_.warnings.size(), 1u);
    EXPECT_EQ(report_.warnings[0].ends_with("; --force cannot commit a malformed complete module"), c.force_suffix);
    // The two conflict rows keep views for review and list their leaf conflict. The other rows
    // still get a record, with no leaves in it; at(0) would throw if it were absent.
    const bool conflict = c.disposition == ReviewDisposition::NeedsUserChoice;
    EXPECT_EQ(review_.recorded_conflicts("module:common/governments/governments") != nullptr, conflict);
    EXPECT_EQ(report_.conflict_resolutions.at(0).leaf_conflicts.size(), conflict ? 1u : 0u);
  }
}

// Definitions whose conflicts stay open hold the playset's version; the module is still written
// and the conflicts are counted, listed with that version's mod, and shown for review.
TEST_F(ModuleStaging, ConflictsWithThePlaysetsVersionsAreWritten) {
  ModuleAnalysis analysis;
  UnitConflicts c{.message = "1 conflict remains"};
  c.leaf_conflicts = {{"monarchy", "rank", "c1", std::nullopt, {}}};
  c.views = {{.conflict_id = "c1"}};
  // This text sets the case apart from an unwritable conflict: rank holds modB's value 2, and
  // republic, which has no conflict, comes through beside it.
  c.fallback = produced("monarchy = { rank = 2 }\nrepublic = {}\n");
  c.fallbacks = {{"monarchy", "modB"}};
  analysis.outcomes.emplace_back(std::move(c));
  // The prefix makes the output a required one, and open conflicts must not keep it from being
  // written.
  auto result = stage(module({kGov}, "common/governments"), std::move(analysis));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_FALSE(result->deferred);
  EXPECT_EQ(kelm::testing::slurp(root() / kGov), "monarchy = { rank = 2 }\nrepublic = {}\n");
  EXPECT_EQ(report_.manual_conflict_count, 1u);
  EXPECT_EQ(report_.definition_module_blocked_count, 0u);
  ASSERT_EQ(report_.conflict_resolutions.size(), 1u);
  EXPECT_EQ(report_.conflict_resolutions[0].path, kGov);
  EXPECT_EQ(report_.conflict_resolutions[0].leaf_conflicts.size(), 1u);
  EXPECT_EQ(report_.conflict_resolutions[0].fallbacks, (std::vector<model::merge::ConflictFallback>{{"monarchy", "modB"}}));
  EXPECT_EQ(report_.warnings, std::vector<std::string>{
                                  "1 conflict remains for common/governments/zzz.txt; wrote the playset's version of "
                                  "the conflicting definitions: monarchy (modB)"});
  // Written and still waiting for a choice: the slot keeps the output path together with the open
  // disposition.
  EXPECT_EQ(review_.slot(0)->disposition, ReviewDisposition::NeedsUserChoice);
  EXPECT_EQ(review_.slot(0)->output_paths, std::vector<std::string>{kGov});
  EXPECT_NE(review_.recorded_conflicts("module:common/governments/governments"), nullptr);
}

// A module that cannot be written leaves the playset's own files at its inputs' paths.
TEST_F(ModuleStaging, AModuleNotWrittenLeavesThePlaysetsFiles) {
  // The inputs cover three situations. For 00.txt in common/governments modB beats modA by
  // precedence 2 to 1; b.txt exists in modB alone; the input in common/other exists only in the
  // base game and is not copied.
  base_file("common/governments/00.txt", "monarchy = {}\n");
  mod_file("common/governments/00.txt", "modA", 1, "monarchy = { a = 1 }\n");
  mod_file("common/governments/00.txt", "modB", 2, "monarchy = { b = 1 }\n");
  mod_file("common/governments/b.txt", "modB", 2, "tribal = {}\n");
  base_file("common/other/00.txt", "kept = {}\n");
  ModuleAnalysis analysis;
  analysis.outcomes.emplace_back(StructuralFailed{error::MergeError::validation(std::nullopt, "broken")});
  auto entry = module({kGov});
  // The fixture's module lists only the two 00.txt files, so the third input is added here.
  std::get<model::merge::MergeModuleTarget>(entry.target.value).input_paths.push_back(
      kelm::testing::path_buf("common/governments/b.txt"));
  auto result = stage(entry, std::move(analysis));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_TRUE(result->deferred);
  EXPECT_EQ(kelm::testing::slurp(root() / "common/governments/00.txt"), "monarchy = { b = 1 }\n");
  EXPECT_EQ(kelm::testing::slurp(root() / "common/governments/b.txt"), "tribal = {}\n");
  EXPECT_FALSE(fs::exists(root() / "common/other/00.txt"));  // the base game's stays loaded
  EXPECT_FALSE(fs::exists(root() / kGov));
  EXPECT_EQ(result->text,
            "cross-file module merge failed: validation error: broken; fell back to the playset's files: "
            "common/governments/00.txt (modB), common/governments/b.txt (modB)");
  // The unmerged changes of modA are listed with the whole file they were in.
  ASSERT_EQ(report_.conflict_resolutions.size(), 2u);
  EXPECT_EQ(report_.conflict_resolutions[1].path, "common/governments/00.txt");
  EXPECT_TRUE(report_.conflict_resolutions[1].leaf_conflicts.empty());
  EXPECT_EQ(report_.conflict_resolutions[1].fallbacks, (std::vector<model::merge::ConflictFallback>{{"", "modB"}}));
  // The module's own record says what stands in its place.
  EXPECT_EQ(report_.conflict_resolutions[0].path, kGov);
  EXPECT_TRUE(report_.conflict_resolutions[0].reason.ends_with(
      "; fell back to the playset's files: common/governments/00.txt (modB), common/governments/b.txt (modB)"));
  // Both files came from modB, and the module's record names that mod once.
  EXPECT_EQ(report_.conflict_resolutions[0].fallbacks, (std::vector<model::merge::ConflictFallback>{{"", "modB"}}));
  EXPECT_EQ(outputs_.generated.size(), 2u);
}

// The stage name depends on the root and the output path, so a repeated call finds the same
// directory and these two outputs get different ones. It is a fixed prefix plus 16 characters. The
// root /r need not exist for this.
TEST(ModuleStageDirectory, StableAndDistinctPerOutput) {
  const fs::path root = "/r";
  const auto gov = kelm::testing::path_buf(kGov);
  const auto other = kelm::testing::path_buf(kOther);
  const fs::path first = module_stage_directory(root, gov);
  EXPECT_EQ(first, module_stage_directory(root, gov));
  EXPECT_NE(first, module_stage_directory(root, other));
  EXPECT_EQ(first.parent_path(), root / ".kelm");
  EXPECT_TRUE(first.filename().string().starts_with("module-stage-"));
  EXPECT_EQ(first.filename().string().size(), std::string("module-stage-").size() + 16);
}

}  // namespace
}  // namespace kelm::merge::output::materialize

/*
 * Checks how repairs the parser made to a mod's script reach the merge report and the review
 * ledger. The fixture builds one path supplied by two mods, with the second as winner, and keeps
 * two separate stores of parse issues: those recorded in a mod's snapshot and those attached to a
 * parsed tree. A copied unit draws on the winner's recorded issues and on the staged bytes, while
 * a merged unit draws on the trees of its contributors. A unit has to be resolved in the ledger
 * before the recording pass accepts it.
 */
#include "kelm/merge/run/source_repairs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "testing/temp_dir.h"

namespace kelm::merge::run {
namespace {

namespace fs = std::filesystem;
using model::document::SourceRepair;
using model::document::SourceRepairEdit;
using model::document::SourceRepairEvidence;
using model::merge::MergePlanContributor;
using review::ReviewDisposition;

constexpr const char* kPath = "common/ideas/x.txt";
// The block is never closed here; the repaired text differs from it only by the final `}` line, so
// comparing a staged file with this one shows whether the repair was written.
constexpr std::string_view kSource = "a = {\n  b = 1\n";
constexpr std::string_view kRepaired = "a = {\n  b = 1\n}\n";

// The column is fixed at 3, which is why the expected notes read `:3:3` and `:2:3`. Passing no
// repair makes an issue that was only diagnosed.
model::semantic::ParseIssue issue(std::string_view mod_id, std::uint64_t line, std::optional<SourceRepair> repair) {
  return {model::semantic::Text(mod_id), model::semantic::Text(kPath), line, 3, "missing closing brace", repair,
          std::nullopt};
}

constexpr SourceRepair kAddedBrace{SourceRepairEdit::InsertedClosingBrace, SourceRepairEvidence::NothingLost};

class SourceRepairs : public ::testing::Test {
 protected:
  // Mods and snapshots are pushed in step, so index 0 is modA and index 1 is modB in both lists;
  // `record` relies on that order.
  SourceRepairs() {
    for (const char* mod : {"modA", "modB"}) {
      dir_.write(std::string(mod) + "/" + kPath, kSource);
      input::resolve::ResolvedMod resolved;
      resolved.steam_id_text = mod;
      inventory_.mods.push_back(resolved);
      inventory_.mod_snapshots.emplace_back(input::mod_snapshot::ModSemanticSnapshot{});
    }
    inventory_.documents[kPath] = {
        {.contributor = "modA", .root = dir_ / "modA", .path = kPath, .precedence = 1, .parse_ok = true},
        {.contributor = "modB", .root = dir_ / "modB", .path = kPath, .precedence = 2, .parse_ok = true}};
    entry_.winner = MergePlanContributor{"modB", kPath, 2, false};
    entry_.contributors = {MergePlanContributor{"modA", kPath, 1, false}, *entry_.winner};
    // The plan holds a copy of the entry, so the winner and contributors must be filled in first.
    // Later changes to `entry_` would not reach the plan.
    plan_.paths = {entry_};
  }

  void record(std::size_t mod, model::semantic::ParseIssue found) {
    inventory_.mod_snapshots[mod]->semantic_index.parse_issues.push_back(std::move(found));
  }

  // A tree as the merge read it, with the issues the parser raised.
  void read_tree(std::string_view mod_id, std::vector<model::semantic::ParseIssue> issues) {
    // The issues go only into this tree and not into the mod's snapshot, which lets a test tell
    // which of the two stores a result came from.
    game::eu4::script::ParsedScriptFile file;
    file.mod_id = mod_id;
    file.relative_path = kPath;
    file.ast.path = kPath;
    file.parse_issues = std::move(issues);
    inventory_.semantic_snapshot_inputs.insert_override(std::move(file), std::string(kSource),
                                                        {kSource.begin(), kSource.end()});
  }

  review::ReviewLedger ledger(ReviewDisposition disposition) {
    // The ledger is built from the plan and its one unit settled at once. Tests count the notes in
    // that slot exactly, so resolving must not leave a note of its own there.
    auto ledger = review::ReviewLedger::from_plan(plan_).value();
    EXPECT_TRUE(review::resolve_review_unit(ledger, entry_, disposition, "done", std::optional<std::string_view>(kPath)));
    return ledger;
  }

  fs::path staging() const { return dir_ / "staging"; }

  kelm::testing::TempDir dir_;
  input::resolve::InputInventory inventory_;
  model::merge::MergePlanEntry entry_{
      .target = {model::merge::MergeFileTarget{model::game_path::GamePathBuf::parse(kPath).value()}}};
  model::merge::MergePlanResult plan_;
  model::merge::MergeReport report_;
};

TEST_F(SourceRepairs, ACopiedUnitReportsWhatItsCopyCarries) {
  struct Case {
    const char* label;
    std::optional<std::string_view> staged;  // none: nothing staged
    bool reported;
  };
  // What was staged decides the outcome: only a copy that differs from the source can carry the
  // repair. An identical or unreadable copy gives a warning instead of a reported repair.
  const Case cases[] = {
      {"the copy carries the repair", kRepaired, true},
      {"the copy is the source byte for byte", kSource, false},
      {"the copy cannot be read", std::nullopt, false},
  };
  // Index 1 is modB, the winner, whose file a copied unit takes.
  record(1, issue("modB", 3, kAddedBrace));
  record(1, issue("modB", 4, std::nullopt));  // not a repair
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one fixture, so the staged file and the report are cleared each time.
    // Otherwise the unreadable case would find the file staged by the case before it.
    fs::remove_all(staging());
    if (c.staged) dir_.write(std::string("staging/") + kPath, *c.staged);
    report_ = {};
    auto review = ledger(ReviewDisposition::Copy);
    ASSERT_TRUE(record_source_repairs(plan_.paths, inventory_, staging(), review, report_));
    const auto& notes = review.slot(0)->notes;
    // Two issues were recorded but one note is expected, since the issue without a repair adds
    // nothing.
    ASSERT_EQ(notes.size(), 1u);
    if (c.reported) {
      ASSERT_EQ(report_.source_repairs.size(), 1u);
      EXPECT_EQ(report_.source_repairs[0],
                (model::merge::MergeReportSourceRepair{"file:common/ideas/x.txt", "modB", kPath, 3, 3, kAddedBrace}));
      EXPECT_TRUE(report_.warnings.empty());
      EXPECT_EQ(notes[0],
                "source repair in modB: common/ideas/x.txt:3:3: added a missing `}` (it held nothing); the source "
                "file is unchanged");
    } else {
      EXPECT_TRUE(report_.source_repairs.empty());
      const std::string warning =
          "common/ideas/x.txt is copied unchanged: its repairs cannot be written back in its encoding";
      EXPECT_EQ(report_.warnings, std::vector<std::string>{warning});
      EXPECT_EQ(notes[0], warning);
    }
  }
}

TEST_F(SourceRepairs, AMergedUnitTakesEveryContributorsTree) {
  const SourceRepair dropped{SourceRepairEdit::RemovedEmptyAssignment, SourceRepairEvidence::OnlyReading};
  read_tree("modA", {issue("modA", 2, dropped)});
  read_tree("modB", {issue("modB", 3, kAddedBrace)});
  record(0, issue("modA", 9, kAddedBrace));  // recorded repairs belong to copies only
  const auto records = collect_unit_source_repairs(inventory_, entry_, false);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ((*records)[0].mod_id, "modA");
  EXPECT_EQ((*records)[0].repair, std::optional<SourceRepair>(dropped));
  EXPECT_EQ((*records)[1].mod_id, "modB");

  auto review = ledger(ReviewDisposition::Safe);
  // The same two repairs now go through the whole pass. Nothing is staged, so a merged unit's
  // report cannot depend on a staged copy.
  ASSERT_TRUE(record_source_repairs(plan_.paths, inventory_, staging(), review, report_));
  EXPECT_EQ(report_.source_repairs.size(), 2u);
  EXPECT_EQ(review.slot(0)->notes.size(), 2u);
  EXPECT_EQ(review.slot(0)->notes[0],
            "source repair in modA: common/ideas/x.txt:2:3: left out an assignment with no value (every one-token "
            "repair reads the same); the source file is unchanged");
}

TEST_F(SourceRepairs, TheMergeBaseStandInContributesNothing) {
  // The front document is modA, the only one given a tree here, so its repair would be the sole
  // record if the flag were ignored.
  inventory_.documents[kPath].front().is_merge_base = true;
  read_tree("modA", {issue("modA", 2, kAddedBrace)});
  const auto records = collect_unit_source_repairs(inventory_, entry_, false);
  ASSERT_TRUE(records);
  EXPECT_TRUE(records->empty());
}

TEST_F(SourceRepairs, APendingUnitEndsThePass) {
  // The ledger comes straight from the plan without `resolve_review_unit`, so its unit has no
  // disposition yet and the pass must fail.
  auto review = review::ReviewLedger::from_plan(plan_).value();
  EXPECT_FALSE(record_source_repairs(plan_.paths, inventory_, staging(), review, report_));
}

TEST(SourceRepairTexts, EveryValueHasItsText) {
  EXPECT_EQ(source_repair_action_text(SourceRepairEdit::RemovedClosingBrace), "left out an unmatched `}`");
  EXPECT_EQ(source_repair_action_text(SourceRepairEdit::ClosedStringAtLineEnd),
            "ended an unterminated string at the end of its line");
  EXPECT_EQ(source_repair_reason_text(SourceRepairEvidence::SmallestChange),
            "the one-token repair that moves the fewest statements");
}

}  // namespace
}  // namespace kelm::merge::run

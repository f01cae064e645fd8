/*
 * Builds a ledger from a merge plan and drives it through resolving, withholding, conflict
 * recording and pruning. Each plan entry gets a slot in plan order, found again through the id
 * derived from the entry, and the slot stays empty until resolve_review_unit fills it.
 * Withholding, pruning and adding a note work on a filled slot, so the tests resolve first;
 * recording conflicts needs just a known unit. Failures come back as error values whose exact text
 * is compared, so rewording a message means changing the expectation here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm/merge/review/review_ledger.h"
#include "merge/review/plan_entry_fixture.h"

namespace kelm::merge::review {
namespace {

using kelm::testing::plan_base_game;
using kelm::testing::file_entry;
using kelm::testing::plan_mod;
using kelm::testing::module_entry;
using model::merge::MergePlanEntry;
using model::merge::MergePlanResult;
using model::merge::MergePlanStrategy;

MergePlanResult plan_of(std::vector<MergePlanEntry> entries) { return {.paths = std::move(entries)}; }

// Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
// that returns one.
ReviewLedger ledger_of(const MergePlanResult& plan) {
  auto ledger = ReviewLedger::from_plan(plan);
  EXPECT_TRUE(ledger) << ledger.error().display();
  return std::move(*ledger);
}

TEST(ReviewLedger, PlanErrors) {
  struct Case {
    const char* label;
    std::vector<MergePlanEntry> entries;
    std::string error;  // empty: the ledger is built
  };
  // The same file twice repeats both its id and its output path, and the id is what gets reported,
  // so ids are compared before outputs. The third case has two distinct ids and fails on the
  // shared path alone. A module without a name is reported under its output path.
  const std::vector<Case> cases = {
      {"empty plan", {}, ""},
      {"one file twice", {file_entry("events/a.txt"), file_entry("events/a.txt")},
       "validation error in events/a.txt: duplicate review unit id `file:events/a.txt`"},
      {"a module output that is also a file",
       {module_entry("common/governments", "governments", {"common/governments/zzz.txt"}),
        file_entry("common/governments/zzz.txt")},
       "validation error in common/governments/zzz.txt: duplicate review output path `common/governments/zzz.txt`"},
      {"module without a name", {module_entry("common/governments", "", {"common/governments/zzz.txt"})},
       "validation error in common/governments/zzz.txt: a module review id needs a family and a module name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto ledger = ReviewLedger::from_plan(plan_of(c.entries));
    if (c.error.empty()) {
      ASSERT_TRUE(ledger);
      // Of the cases above the empty plan alone gets here, so the size compared is 0.
      EXPECT_EQ(ledger->size(), c.entries.size());
    } else {
      ASSERT_FALSE(ledger);
      EXPECT_EQ(ledger.error().display(), c.error);
    }
  }
}

TEST(ReviewLedger, ResolvingFillsTheSlotOnce) {
  const auto plan = plan_of({file_entry("events/a.txt", MergePlanStrategy::LastWriterOverlay,
                                        {plan_mod("modA", 1), plan_mod("modB", 2)}, {"planned note"}),
                             file_entry("misc/readme.txt"),
                             module_entry("common/governments", "governments",
                                          {"common/governments/zzz.txt", "common/other/zzz.txt"})});
  auto ledger = ledger_of(plan);

  ASSERT_TRUE(resolve_review_unit(ledger, plan.paths[0], ReviewDisposition::Copy, "copied",
                                  std::optional<std::string_view>("events/a.txt")));
  const ReviewUnit& unit = *ledger.slot(0);
  EXPECT_EQ(unit.id, "file:events/a.txt");
  EXPECT_EQ(unit.family, "events");
  EXPECT_EQ(unit.kind, ReviewUnitKind::File);
  EXPECT_EQ(unit.strategy, "last_writer_overlay");
  EXPECT_EQ(unit.output_path, "events/a.txt");
  // The note comes from the plan entry; the text passed on resolving is not added to the notes.
  EXPECT_EQ(unit.notes, std::vector<std::string>{"planned note"});
  // A filled slot refuses a second resolution, even one with another disposition and no output.
  EXPECT_EQ(resolve_review_unit(ledger, plan.paths[0], ReviewDisposition::Safe, "again", std::nullopt).error().message,
            "review unit `file:events/a.txt` resolved twice");

  // No outputs: no primary output either; a path no family accepts is unclassified.
  ASSERT_TRUE(resolve_review_unit(ledger, plan.paths[1], ReviewDisposition::Copy, "omitted", std::nullopt));
  EXPECT_EQ(ledger.slot(1)->output_path, std::nullopt);
  EXPECT_TRUE(ledger.slot(1)->output_paths.empty());
  EXPECT_EQ(ledger.slot(1)->family, "unclassified");

  // Another unit's output is refused with every planned output named; the slot stays pending.
  const std::vector<std::string> foreign = {"common/governments/zzz.txt", "events/a.txt"};
  // The list mixes an output of this unit with one of unit 0, and the one foreign path refuses the
  // whole call.
  auto refused = resolve_review_unit(ledger, plan.paths[2], ReviewDisposition::Safe, "merged", std::span(foreign));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "review output path `events/a.txt` is not one of this unit's planned outputs "
            "`common/governments/zzz.txt, common/other/zzz.txt`");
  // The retry below depends on this: had the refused call filled the slot, the retry would fail as
  // resolved twice.
  EXPECT_FALSE(ledger.slot(2).has_value());
  // first(1) keeps just `common/governments/zzz.txt`, so a unit may be resolved with fewer outputs
  // than planned, here one of two.
  ASSERT_TRUE(resolve_review_unit(ledger, plan.paths[2], ReviewDisposition::Safe, "merged",
                                  std::span(foreign).first(1)));
  EXPECT_EQ(ledger.slot(2)->kind, ReviewUnitKind::DefinitionModule);
  EXPECT_EQ(ledger.slot(2)->family, "common/governments");
  // The id joins `module:`, the family `common/governments` and the module name `governments`, so
  // a module without a name has no usable id.
  EXPECT_EQ(ledger.slot(2)->id, "module:common/governments/governments");

  EXPECT_EQ(resolve_review_unit(ledger, file_entry("events/unknown.txt"), ReviewDisposition::Safe, "x", std::nullopt)
                .error()
                .message,
            "unknown review unit `file:events/unknown.txt`");
}

// modB appears three times, with precedences 3, 5 and 1, and becomes one contributor with the
// highest, 5. That puts it after modC at 3; had its first precedence been kept, the two would tie
// at 3 and modB would come first by id.
TEST(ReviewLedger, ContributorsAreMergedPerMod) {
  const auto entry = file_entry("events/a.txt", MergePlanStrategy::StructuralMerge,
                                {plan_mod("modB", 3, "b/one"), plan_base_game(), plan_mod("modA", 0, "a/one"), plan_mod("modB", 5, "b/two"),
                                 plan_mod("modB", 1, "b/one"), plan_mod("modC", 3, "c/one")});
  const auto contributors = review_contributors(entry);
  std::vector<std::string> order;
  for (const auto& c : contributors) order.push_back(c.mod_id);
  // The base game comes before a mod of equal precedence; equal precedences go by mod id.
  EXPECT_EQ(order, (std::vector<std::string>{"__game__eu4", "modA", "modC", "modB"}));
  EXPECT_EQ(contributors[3].source_paths, (std::vector<std::string>{"b/one", "b/two"}));
  EXPECT_EQ(contributors[3].precedence, 5u);
  // review_contributors is given no display names, so the id stands in; build_review_summary is
  // where the names are supplied.
  EXPECT_EQ(contributors[3].name, "modB");
}

// Withholding turns a Safe or Copy unit into NeedsUserChoice with the reason as its summary. An
// engine failure keeps its disposition and summary, so the failure stays visible. In all three
// cases the outputs are dropped and the reason is added as a note.
TEST(ReviewLedger, WithholdingForAdaptation) {
  struct Case {
    const char* label;
    ReviewDisposition before;
    ReviewDisposition after;
    std::string summary;
  };
  const std::vector<Case> cases = {
      {"safe", ReviewDisposition::Safe, ReviewDisposition::NeedsUserChoice, "held back"},
      {"copy", ReviewDisposition::Copy, ReviewDisposition::NeedsUserChoice, "held back"},
      {"engine failure", ReviewDisposition::EngineFailure, ReviewDisposition::EngineFailure, "backend failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto plan = plan_of({file_entry("events/a.txt")});
    auto ledger = ledger_of(plan);
    // The engine failure must start with the summary expected at the end, since withholding leaves
    // it alone; the others start from `done` to show it being replaced.
    const std::string summary = c.before == ReviewDisposition::EngineFailure ? "backend failed" : "done";
    ASSERT_TRUE(resolve_review_unit(ledger, plan.paths[0], c.before, summary,
                                    std::optional<std::string_view>("events/a.txt")));
    ASSERT_TRUE(withhold_for_adaptation(ledger, plan.paths[0], "held back"));
    const ReviewUnit& unit = *ledger.slot(0);
    EXPECT_EQ(unit.disposition, c.after);
    EXPECT_EQ(unit.summary, c.summary);
    EXPECT_EQ(unit.output_path, std::nullopt);
    EXPECT_TRUE(unit.output_paths.empty());
    EXPECT_EQ(unit.notes, std::vector<std::string>{"held back"});
  }
}

// withhold_for_adaptation tells an unknown unit from a pending one, while append_unit_note gives
// the same message for both.
TEST(ReviewLedger, UnresolvedUnitsAreRefused) {
  const auto plan = plan_of({file_entry("events/a.txt")});
  auto ledger = ledger_of(plan);
  const auto unknown = file_entry("events/b.txt");
  EXPECT_EQ(withhold_for_adaptation(ledger, unknown, "r").error().message, "unknown adaptation review unit");
  EXPECT_EQ(withhold_for_adaptation(ledger, plan.paths[0], "r").error().message, "unresolved adaptation review unit");
  EXPECT_EQ(resolved_unit_for_adaptation(ledger, plan.paths[0]).error().message,
            "adaptation requires a resolved review unit");
  EXPECT_EQ(append_unit_note(ledger, plan.paths[0], "n").error().message, "notes require a resolved review unit");
  EXPECT_EQ(append_unit_note(ledger, unknown, "n").error().message, "notes require a resolved review unit");
  EXPECT_EQ(record_unit_conflicts(ledger, unknown, "events/b.txt", {}).error().message,
            "unknown review unit `file:events/b.txt`");
  // Conflicts may be recorded before the unit is resolved.
  EXPECT_TRUE(record_unit_conflicts(ledger, plan.paths[0], "events/a.txt", {ConflictView{.conflict_id = "c1"}}));
  // ASSERT, because the next line dereferences the pointer. The lookup goes by unit id, although
  // the conflicts were recorded with the entry and its path.
  ASSERT_NE(ledger.recorded_conflicts("file:events/a.txt"), nullptr);
  EXPECT_EQ(ledger.recorded_conflicts("file:events/a.txt")->views.size(), 1u);
}

TEST(ReviewLedger, PrunedOutputs) {
  const auto plan = plan_of({module_entry("common/governments", "governments",
                                          {"common/governments/zzz.txt", "common/other/zzz.txt"}),
                             file_entry("events/a.txt")});
  auto ledger = ledger_of(plan);
  const std::vector<std::string> outputs = {"common/governments/zzz.txt", "common/other/zzz.txt"};
  ASSERT_TRUE(resolve_review_unit(ledger, plan.paths[0], ReviewDisposition::Safe, "merged", std::span(outputs)));
  ASSERT_TRUE(resolve_review_unit(ledger, plan.paths[1], ReviewDisposition::Safe, "merged",
                                  std::optional<std::string_view>("events/a.txt")));
  // A later pass lists the first unit's output under the second unit as well.
  (*resolved_unit_for_adaptation(ledger, plan.paths[1]))->output_paths.push_back("common/governments/zzz.txt");

  // Both units list this path now, yet it is taken from slot 0 alone, whose plan entry names it;
  // slot 1 keeps its list and gets no note. output_path follows the list: with the first output
  // gone it becomes `common/other/zzz.txt`.
  ASSERT_TRUE(apply_pruned_outputs(ledger, {"common/governments/zzz.txt"}));
  EXPECT_EQ(ledger.slot(0)->output_paths, std::vector<std::string>{"common/other/zzz.txt"});
  EXPECT_EQ(ledger.slot(0)->output_path, "common/other/zzz.txt");
  EXPECT_EQ(ledger.slot(0)->notes, std::vector<std::string>{"cross-file semantic duplicate pruned from output"});
  EXPECT_EQ(ledger.slot(1)->output_paths, (std::vector<std::string>{"events/a.txt", "common/governments/zzz.txt"}));
  EXPECT_TRUE(ledger.slot(1)->notes.empty());

  // Pruning the last output succeeds and leaves the unit without a primary output.
  ASSERT_TRUE(apply_pruned_outputs(ledger, {"common/other/zzz.txt"}));
  EXPECT_EQ(ledger.slot(0)->output_path, std::nullopt);

  // A path that no resolved unit lists is an error, so a mismatch between pruning and ledger does
  // not pass silently.
  auto unmatched = apply_pruned_outputs(ledger, {"events/none.txt"});
  ASSERT_FALSE(unmatched);
  EXPECT_EQ(unmatched.error().display(),
            "validation error in events/none.txt: pruned output does not match a resolved review unit");
}

}  // namespace
}  // namespace kelm::merge::review

/*
 * Checks the rewriting of the merge's internal messages into words that a mod author knows. A
 * table pins modding_words on single strings, and a second test checks that put_in_modding_words
 * reaches the text fields of a report and of a review, including nested ones. Both use
 * has_engine_term as a separate test for labels that were left behind.
 */
#include "kelm/merge/review/modding_words.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>

namespace kelm::merge::review {
namespace {

// The merge's own labels, none of which may reach a text a modder reads.
bool has_engine_term(const std::string& text) {
  // The pieces join into one pattern, so each but the last must end with "|"; a "|" at the very
  // end would add an empty alternative that matches any text. The digits and the colon keep
  // ordinary words legal: "class 4" and "policy: " are caught, while "class" or "policy" in a
  // normal sentence is not. Being static, the pattern is compiled once.
  static const RE2 terms(
      R"(move_move|insert_insert|delete_modify|ambiguous_match|schema_cardinality_violation|value_slot|)"
      R"(duplicate_signature|\bpolicy: |control-flow|live class|clausewitz\.|\bclass \d|revisions? \d|)"
      R"(structural merge|definition `[^`]*`: )");
  return RE2::PartialMatch(text, terms);
}

TEST(ModdingWords, TheEnginesLabelsBecomeWhatTheModsDid) {
  struct Case {
    const char* engine;
    const char* modder;
  };
  // Some rows turn on small details. The count picks the ending, so "2 unresolved conflict(s)"
  // becomes "2 conflicts left open" and 1 becomes "1 conflict left open", just as "1 places"
  // becomes "1 place". In a delete_modify message "(reordered)" alone gives "reorders it", while
  // "(modified, reordered)" gives "changes it". A guard in internal notation is spelled as script:
  // "!/" becomes NOT, "block:[...]" becomes braces, and "/value=scalar:10" becomes "value = 10".
  const Case cases[] = {
      {"structural merge has 2 unresolved conflict(s): ARM1_ideas: delete_modify: definition `ARM1_ideas`: "
       "national-ideas-revised deleted `ARM1_ideas` while vanillaplus changed it (modified); ARM1_ideas/a: policy: "
       "definition `ARM1_ideas`: `ARM1_ideas/a` lost the block that held it",
       "2 conflicts left open: ARM1_ideas: national-ideas-revised removes `ARM1_ideas`, vanillaplus changes it; "
       "ARM1_ideas/a: `ARM1_ideas/a` lost the block that held it"},
      {"structural merge has 1 unresolved conflict(s): x: insert_insert: 2 mods added different content to `x`",
       "1 conflict left open: x: 2 mods added different content to `x`"},
      {"turkish_nation/effect: delete_modify: missions-expanded-vu, grotaclas-bugfixes deleted `turkish_nation/effect` "
       "while vanillaplus changed it (reordered)",
       "turkish_nation/effect: missions-expanded-vu, grotaclas-bugfixes removes `turkish_nation/effect`, vanillaplus "
       "reorders it"},
      {"a/b: delete_modify: revisions 2 deleted control-flow chain while another revision replaced it",
       "a/b: one mod removes the `if` chain here while another mod rewrites it"},
      {"a: policy: 2 revisions replaced control-flow chain differently",
       "a: 2 mods rewrote the same `if`/`else_if`/`else` chain differently"},
      {"a: policy: 2 revisions replaced control-flow branch differently",
       "a: 2 mods rewrote the same `if` branch differently"},
      {"a: move_move: the same live class is reachable through more than one parent",
       "a: the same block ends up in more than one place"},
      {"trigger/clausewitz.control_flow.guarded_branch:NOT/clausewitz.control_flow.else_branch/x: ambiguous_match: "
       "`x` in the base game's version matches 1 places of alpha's version equally well",
       "trigger/if (NOT)/else/x: `x` in the base game's version matches 1 place of alpha's version equally well"},
      {"estate_x: policy: 1 control-flow finding(s) require review: duplicate Clausewitz control-flow guard: a",
       "estate_x: 1 `if`/`else` finding(s) require review: a condition repeated in one `if`/`else_if` chain: a"},
      {"x: delete_modify: alpha deleted `x` while beta changed it (modified, reordered)",
       "x: alpha removes `x`, beta changes it"},
      {"a: policy: 1 control-flow finding(s) require review: duplicate Clausewitz control-flow guard: "
       "!/has_government_power=block:[/mechanic_type=scalar:tribal,/value=scalar:10] (in alpha)",
       "a: 1 `if`/`else` finding(s) require review: a condition repeated in one `if`/`else_if` chain: "
       "NOT has_government_power = { mechanic_type = tribal value = 10 } (in alpha)"},
      // Texts in the mods' words already pass unchanged.
      {"combined the mods' changes to a/b: base game 0.25; vanillaplus 0.15",
       "combined the mods' changes to a/b: base game 0.25; vanillaplus 0.15"},
      {"kept the definition dock, which alpha removed: common/buildings keeps one-sided removals",
       "kept the definition dock, which alpha removed: common/buildings keeps one-sided removals"},
  };
  for (const Case& c : cases) {
    const std::string out = modding_words(c.engine);
    EXPECT_EQ(out, c.modder);
    // This also checks the table: an expected text that still held an internal label would pass
    // the comparison above but fail here.
    EXPECT_FALSE(has_engine_term(out)) << out;
  }
}

// The functions change their argument in place, so each text is read back from the same object. A
// field added to the report or the review needs a line here, or nothing would notice that it keeps
// its internal wording.
TEST(ModdingWords, EveryTextOfTheReportAndTheReviewIsRewritten) {
  // The label "move_move" makes has_engine_term true for this text, so a field that was skipped
  // fails its check below.
  const std::string engine = "x: move_move: 2 mods moved `x` to different places";
  model::merge::MergeReport report;
  report.conflict_resolutions.push_back({.path = "a.txt", .reason = engine});
  report.warnings.push_back(engine);
  report.handler_resolutions.push_back({.path = "a.txt", .action = "keep", .rationale = engine});
  put_in_modding_words(report);
  EXPECT_FALSE(has_engine_term(report.conflict_resolutions[0].reason)) << report.conflict_resolutions[0].reason;
  EXPECT_FALSE(has_engine_term(report.warnings[0]));
  // The rationale is optional and is read without a test, so the rewriting must leave it set.
  EXPECT_FALSE(has_engine_term(*report.handler_resolutions[0].rationale));

  ReviewSummary review;
  ReviewUnit unit;
  unit.summary = engine;
  unit.notes = {engine};
  // The unit is copied into the review, so the checks below go through review.units; the local
  // variable keeps the old text. The same holds for the conflict.
  review.units.push_back(unit);
  ReviewConflict conflict;
  conflict.reason = engine;
  // One node with one conflict inside, which puts a reason two levels below the review's own
  // conflict. The rewriting has to walk down to it and not stop at the outer reason.
  conflict.nodes.push_back({.conflicts = {{.reason = engine}}});
  review.conflicts.push_back(conflict);
  put_in_modding_words(review);
  EXPECT_FALSE(has_engine_term(review.units[0].summary));
  EXPECT_FALSE(has_engine_term(review.units[0].notes[0]));
  EXPECT_FALSE(has_engine_term(review.conflicts[0].reason));
  EXPECT_FALSE(has_engine_term(*review.conflicts[0].nodes[0].conflicts[0].reason));
}

}  // namespace
}  // namespace kelm::merge::review

/*
 * Drives a sibling merge in which two mods disagree on three scalars and a scripted handler is
 * asked about each. The answers come from a queue, and the tests check how each one ends up in the
 * outcome: resolved patches, open conflicts, file decisions, kept files, decision records and
 * counters. Other tests check what the handler is shown, how an abort ends the merge, and how an
 * address is written as text.
 */
#include "kelm/merge/address_patch/patch_merge/ask_handler.h"

#include <gtest/gtest.h>

#include "merge/address_patch/patch_merge/sibling_fixture.h"
#include "kelm/project/resolution/resolution_map.h"

namespace kelm::merge::address_patch::patch_merge::ask_handler_test {
namespace {

using testing::ModScript;
using testing::ScriptedHandler;
namespace cv = ::kelm::merge::resolution::conflict_view;

const std::string kBase = "a = 1 b = 1 c = 1";
// Both mods change each key, and to different values, so no key settles itself and the handler
// gets three questions. Candidate 0 is m1 with value 2, candidate 1 is m2 with value 3.
const std::vector<ModScript> kMods = {{"m1", 1, "a = 2 b = 2 c = 2"}, {"m2", 2, "a = 3 b = 3 c = 3"}};

cv::RuleDecision decision(std::string action) { return {"common/x.txt", std::move(action), std::nullopt, std::nullopt}; }

// The result is an expected because an abort by the handler comes back as an error instead of an
// outcome. The handler is passed by pointer, so the caller can read what it recorded after the
// merge.
std::expected<SiblingMergeOutcome, error::MergeError> merge_with(ScriptedHandler& handler) {
  const game::eu4::content::MergePolicies policies;
  return merge_sibling_patches(testing::mod_sets(kMods, kBase, policies), policies, {&handler, "common/x.txt"});
}

TEST(AskHandlerTest, EachAnswer) {
  struct Case {
    const char* name;
    // Used up in question order: the first answer is for a, the second for b, the third for c.
    std::deque<cv::ConflictResolution> answers;
    std::vector<std::string> resolved;
    std::vector<std::string> unresolved;
    // Counts answers that carried a decision and took effect. The three picks give one record,
    // since just the first has a decision.
    std::size_t records;
    std::map<std::string, FileDecision> file_decisions;
    std::set<std::string> kept;
    std::uint64_t handler_resolved;
  };
  const std::string file = "common/x.txt";
  // With two candidates the valid indices are 0 and 1, so picking 2 leaves a open and its decision
  // unrecorded. The whole-file answers count as handled, 2 of 3, without producing a patch. They
  // are stored by file name, so the second overwrites the first, and two keep answers likewise
  // leave one entry in the set. A deferral with a decision is recorded while its key stays open.
  const Case cases[] = {
      {"picks",
       {cv::PreferCandidate{1, decision("prefer")}, cv::PreferCandidate{0, {}}, cv::PreferCandidate{1, {}}},
       {"set a 1 -> 3", "set b 1 -> 2", "set c 1 -> 3"},
       {},
       1, {}, {}, 3},
      {"a stale pick stays open",
       {cv::PreferCandidate{2, decision("prefer")}, cv::Defer{}, cv::Defer{}},
       {},
       {"a", "b", "c"},
       0, {}, {}, 0},
      {"whole-file answers, the later replacing the earlier",
       {cv::UseFile{"/tmp/one.txt"}, cv::UseLiveFile{"/tmp/two.txt"}, cv::Defer{decision("defer")}},
       {},
       {"c"},
       1, {{file, {FileDecision::Kind::UseLiveFile, "/tmp/two.txt"}}}, {}, 2},
      {"keep existing twice",
       {cv::KeepExisting{}, cv::KeepExisting{}, cv::Defer{}},
       {},
       {"c"},
       0, {}, {file}, 2},
  };
  for (const auto& c : cases) {
    ScriptedHandler handler(c.answers);
    ::testing::internal::CaptureStderr();
    const auto outcome = merge_with(handler);
    // Ends the capture before the first ASSERT can leave the test; googletest allows one stderr
    // capture at a time.
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(outcome.has_value()) << c.name;
    EXPECT_EQ(testing::resolved_lines(*outcome), c.resolved) << c.name;
    std::vector<std::string> open;
    for (const auto& u : outcome->unresolved) open.push_back(u.key);
    EXPECT_EQ(open, c.unresolved) << c.name;
    EXPECT_EQ(outcome->decision_records.size(), c.records) << c.name;
    EXPECT_EQ(outcome->file_decisions, c.file_decisions) << c.name;
    EXPECT_EQ(outcome->kept_files, c.kept) << c.name;
    EXPECT_EQ(outcome->stats.handler_resolved, c.handler_resolved) << c.name;
    // A conflict is counted when it is found, so the total stays 3 whatever the answers are.
    EXPECT_EQ(outcome->stats.conflicts, 3u) << c.name;
    // The other rows must print nothing, so an unexpected warning fails them too.
    const bool stale = std::string(c.name) == "a stale pick stays open";
    EXPECT_EQ(errors, stale ? "[kelm] stale pick for common/x.txt::a: candidate 2 no longer exists; deferring\n" : "")
        << c.name;
  }
}

TEST(AskHandlerTest, ViewAndPositions) {
  ScriptedHandler handler({});
  const auto outcome = merge_with(handler);
  ASSERT_TRUE(outcome.has_value());
  // Pairs of a position counted from 1 and the total, so the total is known before the first
  // question is asked.
  EXPECT_EQ(handler.positions, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));
  ASSERT_EQ(handler.views.size(), 3u);
  const cv::ConflictView& view = handler.views.front();
  EXPECT_EQ(view.file, "common/x.txt");
  EXPECT_EQ(view.address_key, "a");
  // Computed again from the file and key rather than written out, so the test holds the view to
  // the shared id function and not to one fixed value.
  EXPECT_EQ(view.conflict_id, project::compute_conflict_id("common/x.txt", "", "a"));
  EXPECT_EQ(view.reason, "sibling mods set the same scalar to divergent values: `2` from `m1`, `3` from `m2`");
  ASSERT_EQ(view.candidates.size(), 2u);
  EXPECT_EQ(view.candidates[1], (cv::ConflictCandidate{"m2", "m2", {}, "", 2}));
  EXPECT_FALSE(view.vanilla.has_value());
  EXPECT_EQ(outcome->unresolved.size(), 3u);  // a plain deferral leaves every conflict open
}

// An abort discards the whole merge, including the conflict deferred before it. The third answer
// is never used: two views were recorded, for a and b.
TEST(AskHandlerTest, AbortOnTheSecondOfThree) {
  ScriptedHandler handler({cv::Defer{}, cv::Abort{}, cv::Defer{}});
  const auto outcome = merge_with(handler);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().kind, error::MergeError::Kind::Validation);
  EXPECT_EQ(outcome.error().message,
            "conflict handler aborted merge at b: sibling mods set the same scalar to divergent values: `2` from "
            "`m1`, `3` from `m2`");
  ASSERT_TRUE(outcome.error().subject.has_value());
  EXPECT_EQ(outcome.error().subject->display(), "common/x.txt");
  EXPECT_EQ(handler.views.size(), 2u);
}

TEST(AskHandlerTest, AddressText) {
  EXPECT_EQ(patch_address_text({{"a"}, "x"}), "a/x");
  EXPECT_EQ(patch_address_text({{}, "x"}), "x");
  // An empty key adds no trailing slash here, unlike the address helper behind the brief patch
  // texts.
  EXPECT_EQ(patch_address_text({{"a", "b"}, ""}), "a/b");
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch_merge::ask_handler_test

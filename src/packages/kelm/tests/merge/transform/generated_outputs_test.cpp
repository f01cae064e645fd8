/*
 * Checks how the files that transformations generate are entered into a merge plan, and how the
 * plan's outputs are indexed by caseless path. The table cases build a plan of plain copies, hand
 * it over with a set of prepared transformations, then read the outcome from two places: the
 * review lines on each transformation and the Generated entries added to the plan. The plan's
 * strategy counters have to stay in step with its path list, so the helper maintains them and the
 * cases check them afterwards.
 */
#include "kelm/merge/transform/generated_outputs.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kelm::merge::transform {
namespace {

using model::merge::MergePlanStrategy;

model::game_path::GamePathBuf generated_path_of(std::string_view text) { return model::game_path::GamePathBuf::parse(text).value(); }

// The counters are raised together with the paths because the registration adds to them; starting
// from zero would break the later check that the total equals planned plus generated entries.
model::merge::MergePlanResult plan_of_copies(const std::vector<std::string>& paths) {
  model::merge::MergePlanResult plan;
  for (const auto& path : paths) {
    plan.paths.push_back({.target = {model::merge::MergeFileTarget{generated_path_of(path)}}, .strategy = MergePlanStrategy::CopyThrough});
    ++plan.strategies.total_paths;
    ++plan.strategies.by_strategy[static_cast<std::size_t>(MergePlanStrategy::CopyThrough)];
  }
  return plan;
}

TEST(RegisterGeneratedOutputs, CollisionsIgnoreCaseAndWithholdTheWholeTransformation) {
  using Reviews = std::vector<std::vector<std::string>>;
  // Both emitted and reviews hold one inner list per transformation, in the same order, so a
  // transformation without a collision still needs an empty list in reviews.
  struct Case {
    const char* name;
    std::vector<std::string> planned;
    std::map<std::string, std::string, std::less<>> reserved;
    std::vector<std::vector<std::string>> emitted;  // per transformation
    Reviews reviews;                                 // per transformation
    std::vector<std::string> generated;              // the plan entries added, in order
  };
  // In the case where a collided transformation blocks nothing, the first one emits
  // events/shared.txt and Common/A.txt. The second path collides with the planned common/a.txt, so
  // neither file is placed, and the next transformation can still take events/shared.txt.
  const Case cases[] = {
      {"no collision", {"events/a.txt"}, {}, {{"events/b.txt", "localisation/b_l_english.yml"}}, {{}},
       {"events/b.txt", "localisation/b_l_english.yml"}},
      {"a plan path in other letters", {"common/ideas/x.txt"}, {}, {{"Common/Ideas/X.txt", "events/b.txt"}},
       {{"generated output `Common/Ideas/X.txt` collides with `common/ideas/x.txt`"}}, {}},
      {"two outputs of one transformation", {}, {}, {{"events/x.txt", "events/X.txt"}},
       {{"generated output `events/X.txt` collides with `events/x.txt`"}}, {}},
      {"a reserved path", {}, {{"descriptor.mod", "the descriptor"}}, {{"Descriptor.mod"}},
       {{"generated output `Descriptor.mod` collides with `descriptor.mod`"}}, {}},
      {"a collided transformation blocks nothing", {"common/a.txt"}, {},
       {{"events/shared.txt", "Common/A.txt"}, {"events/shared.txt"}},
       {{"generated output `Common/A.txt` collides with `common/a.txt`"}, {}}, {"events/shared.txt"}},
      {"a placed transformation blocks the next", {}, {}, {{"events/shared.txt"}, {"EVENTS/shared.txt"}},
       {{}, {"generated output `EVENTS/shared.txt` collides with `events/shared.txt`"}}, {"events/shared.txt"}},
      {"unicode letters fold too", {"localisation/Émile_l_english.yml"}, {}, {{"localisation/émile_l_english.yml"}},
       {{"generated output `localisation/émile_l_english.yml` collides with `localisation/Émile_l_english.yml`"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = plan_of_copies(c.planned);
    PreparedTransforms set;
    for (const auto& files : c.emitted) {
      PreparedTransformation t;
      for (const auto& file : files) t.emitted.push_back({generated_path_of(file), "x = 1\n"});
      set.transforms.push_back(std::move(t));
    }
    // Cases without reserved paths pass null instead of an empty map, so the table covers both
    // forms of the argument.
    register_generated_outputs(set, c.reserved.empty() ? nullptr : &c.reserved, plan);

    Reviews reviews;
    for (const auto& t : set.transforms) reviews.push_back(t.review);
    EXPECT_EQ(reviews, c.reviews);
    std::vector<std::string> generated;
    for (const auto& entry : plan.paths) {
      // The planned copies are skipped, leaving the added entries in plan order; a withheld
      // transformation therefore shows up as an absence here.
      if (entry.strategy != MergePlanStrategy::Generated) continue;
      generated.emplace_back(entry.output_path().as_str());
      EXPECT_TRUE(entry.contributors.empty());
    }
    EXPECT_EQ(generated, c.generated);
    // For the case without a collision this is 1 planned plus 2 generated, so 3 in total.
    EXPECT_EQ(plan.strategies.total_paths, c.planned.size() + c.generated.size());
    EXPECT_EQ(plan.strategies.count(MergePlanStrategy::Generated), c.generated.size());
  }
}

TEST(PlannedOutputIndex, EveryOutputOfEveryTargetLaterCaseVariantKept) {
  auto plan = plan_of_copies({"events/A.txt", "events/a.txt"});
  plan.paths.push_back({.target = {model::merge::MergeModuleTarget{
                            .id = {"common/ideas", "ideas"},
                            .input_paths = {generated_path_of("common/ideas/x.txt")},
                            .outputs = {*model::merge::MergeModuleOutput::create(generated_path_of("common/ideas/Kelm.txt"),
                                                                                 std::nullopt)}}}});
  // Keys are case-folded and values keep their spelling. Both events/A.txt and events/a.txt fold
  // to one key, where the later spelling replaces the earlier. The module contributes its output
  // Kelm.txt, while its input path x.txt does not appear.
  const CaselessPaths expected{{"common/ideas/kelm.txt", "common/ideas/Kelm.txt"}, {"events/a.txt", "events/a.txt"}};
  EXPECT_EQ(planned_output_index(plan), expected);
}

}  // namespace
}  // namespace kelm::merge::transform

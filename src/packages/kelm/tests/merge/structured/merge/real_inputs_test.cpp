// The structured file merge on the real inputs under $KELM_REALDATA (skipped when unset): every
// script file a mod overrides merges with the base, and the base merged with itself changes
// nothing. Base-game files whose merges go to review for control-flow findings are listed.

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "kelm/game/eu4/cultures/culture_fold.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "testing/files_below.h"
#include "kelm/merge/structured/merge/merge_file_partition.h"
#include "kelm/merge/structured/merge/semantic_noop.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"

namespace kelm::merge::structured::merge {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> script_files(const fs::path& root) { return kelm::testing::files_below(root, {".txt"}); }

bool goes_to_review(const StructuredMergeOutput& out) {
  return std::ranges::any_of(out.driver.conflicts, [](const auto& c) {
    return c.message.find("control-flow finding(s) require review") != std::string::npos;
  });
}

TEST(StructuredFileMergeRealInputs, ModOverridesMergeWithTheBase) {
  const char* data = std::getenv("KELM_REALDATA");
  if (data == nullptr) GTEST_SKIP() << "KELM_REALDATA is unset";
  const fs::path base_root = fs::path(data) / "eu4-vanilla-1.36";
  const std::vector<std::string> base_files = script_files(base_root);
  for (const char* mod : {"grotaclas-bugfixes", "missions-expanded-vu", "national-ideas-revised", "vanillaplus",
                          "vu-1.37-martyrdom"}) {
    const fs::path root = fs::path(data) / mod;
    std::vector<std::string> shared;
    for (const std::string& f : script_files(root))
      if (std::binary_search(base_files.begin(), base_files.end(), f)) shared.push_back(f);
    std::vector<std::string> failures(shared.size());
    std::vector<char> review(shared.size(), 0);
    tbb::parallel_for(std::size_t{0}, shared.size(), [&](std::size_t i) {
      auto base = game::eu4::script::parse_script_file("base", base_root, shared[i]).ast;
      auto revision = game::eu4::script::parse_script_file(mod, root, shared[i]).ast;
      // The merge reads culture files as the module loader folds them (a culture defined again
      // replaces the earlier definition); a mod's raw file that defines one twice never reaches it.
      if (shared[i].starts_with("common/cultures/")) {
        game::eu4::cultures::fold_culture_redefinitions(base);
        game::eu4::cultures::fold_culture_redefinitions(revision);
      }
      const ScriptFileInput* revisions[] = {&revision};
      const auto& policies = policy::family_merge_policies(shared[i]);
      const auto out = merge_file_partition(base, revisions, policies, shared[i].starts_with("events/"), {});
      if (!out) {
        failures[i] = out.error().display();
        return;
      }
      review[i] = goes_to_review(*out);
      const auto same = is_semantic_noop(base, base, policies);
      if (!same || !*same) failures[i] = "the base merged with itself differs";
    });
    std::size_t failed = 0, reviewed = 0;
    for (std::size_t i = 0; i < shared.size(); ++i) {
      reviewed += review[i];
      if (!failures[i].empty() && ++failed <= 10) ADD_FAILURE() << mod << "/" << shared[i] << ": " << failures[i];
    }
    EXPECT_GT(shared.size(), 0u) << mod;
    std::printf("%s: %zu shared files, %zu go to review for control-flow findings\n", mod, shared.size(), reviewed);
  }
}

}  // namespace
}  // namespace kelm::merge::structured::merge

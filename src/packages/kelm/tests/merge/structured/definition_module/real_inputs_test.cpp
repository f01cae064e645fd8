// Tree joins on the real inputs under $KELM_REALDATA (skipped when unset): every file under
// "common" that a real mod overrides merges with the base game's through the join its family
// selects and through the Clausewitz-file join, and in a module merge every definition no mod
// changed comes out as the base game has it.

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "kelm/game/eu4/cultures/culture_fold.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/merge/structured/definition_module/definition_module_join.h"
#include "kelm/merge/structured/trivia/file_trivia.h"
#include "kelm/merge/structured/trivia/statement_equality.h"
#include "kelm/merge/structured/tree_kernel/file_joins.h"
#include "kelm/util/ascii.h"

namespace kelm::merge::structured::definition_module {
namespace {

namespace fs = std::filesystem;
using game::eu4::script::parser::AstStatement;
using tree_kernel::FileStatements;

constexpr const char* kMods[] = {"grotaclas-bugfixes", "missions-expanded-vu", "national-ideas-revised", "vanillaplus",
                                 "vu-1.37-martyrdom"};

// Relative paths of the script files under "common" of the base game that some mod overrides,
// with the mods that do, in playset order.
std::map<std::string, std::vector<std::string>> overridden(const fs::path& data) {
  std::map<std::string, std::vector<std::string>> out;
  const fs::path base = data / "eu4-vanilla-1.36";
  for (const char* mod : kMods) {
    const fs::path common = data / mod / "common";
    if (!fs::is_directory(common)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(common)) {
      if (!entry.is_regular_file() || util::ascii_lowercase(entry.path().extension().string()) != ".txt") continue;
      const std::string relative = fs::relative(entry.path(), data / mod).generic_string();
      if (fs::is_regular_file(base / relative)) out[relative].push_back(mod);
    }
  }
  return out;
}

// The comment-free statements of each top-level key.
std::map<std::string, std::vector<AstStatement>, std::less<>> by_key(const std::vector<AstStatement>& statements) {
  std::map<std::string, std::vector<AstStatement>, std::less<>> out;
  for (const AstStatement& s : statements)
    if (s.is_assignment()) out[std::string(s.key())].push_back(s);
  for (auto& [key, list] : out) trivia::strip_comments(list);
  return out;
}

// Empty when every definition no revision changed is the base's; else the first that is not.
std::string unchanged_definitions_kept(const tree_kernel::TreeMergeRequest& request,
                                       const std::vector<AstStatement>& merged) {
  const auto base = by_key(request.base);
  std::vector<std::map<std::string, std::vector<AstStatement>, std::less<>>> revisions;
  for (const auto& r : request.revisions) revisions.push_back(by_key(r.input.statements));
  const auto out = by_key(merged);
  static const std::vector<AstStatement> none;
  const auto find = [](const auto& map, std::string_view key) -> const std::vector<AstStatement>& {
    const auto it = map.find(key);
    return it == map.end() ? none : it->second;
  };
  for (const auto& [key, statements] : base) {
    const bool unchanged = std::ranges::all_of(
        revisions, [&](const auto& r) { return trivia::statement_lists_equal(find(r, key), statements); });
    if (unchanged && !trivia::statement_lists_equal(find(out, key), statements)) return key;
  }
  return {};
}

TEST(TreeJoinRealInputsTest, OverriddenCommonFilesMerge) {
  const char* data = std::getenv("KELM_REALDATA");
  if (data == nullptr) GTEST_SKIP() << "KELM_REALDATA is unset";
  const auto files = overridden(data);
  ASSERT_FALSE(files.empty());
  std::vector<std::pair<std::string, std::vector<std::string>>> list(files.begin(), files.end());
  std::vector<std::string> failures(list.size());
  std::vector<std::string> reviewed_cultures(list.size());
  const tree_kernel::ClausewitzFileJoin clausewitz;
  const DefinitionModuleJoin module;
  ::testing::internal::CaptureStderr();  // the joins' summary lines
  tbb::parallel_for(std::size_t{0}, list.size(), [&](std::size_t i) {
    const auto& [relative, mods] = list[i];
    auto base = game::eu4::script::parse_script_file("", fs::path(data) / "eu4-vanilla-1.36", relative);
    // Culture files reach the joins as the module loader folds them (a culture defined again
    // replaces the earlier definition).
    const bool cultures = relative.starts_with("common/cultures/");
    if (cultures) game::eu4::cultures::fold_culture_redefinitions(base.ast);
    tree_kernel::TreeMergeRequest request{*model::game_path::GamePathBuf::parse(relative), base.ast.statements, {}};
    for (std::size_t m = 0; m < mods.size(); ++m) {
      auto revision = game::eu4::script::parse_script_file(mods[m], fs::path(data) / mods[m], relative).ast;
      if (cultures) game::eu4::cultures::fold_culture_redefinitions(revision);
      request.revisions.push_back({mods[m], std::move(revision), m + 1});
    }
    std::vector<const FileStatements*> inputs;
    for (const auto& r : request.revisions) inputs.push_back(&r.input);
    const policy::ContentFamilyMergePolicy policy(policy::family_merge_policies(relative));
    const bool is_module = base.content_family && base.content_family->definition_module();

    std::string& failure = failures[i];
    const auto whole = clausewitz.merge_n_way(request, inputs, policy, {});
    if (!whole) failure = "clausewitz-file: " + whole.error();
    if (!is_module) return;
    const auto joined = module.merge_n_way(request, inputs, policy, {});
    // Mods that restructure the same cultures differently (one folds two cultures into one) give
    // a correspondence the merge asks the user to review: an answer, not a failure.
    if (!joined && cultures && joined.error().find("culture correspondence needs review") != std::string::npos) {
      reviewed_cultures[i] = joined.error();
    } else if (!joined) {
      failure += " definition-module: " + joined.error();
    } else if (const std::string key = unchanged_definitions_kept(request, joined->statements); !key.empty()) {
      failure += " definition `" + key + "` changed though no mod changed it";
    }
  });
  ::testing::internal::GetCapturedStderr();
  std::size_t failed = 0;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!failures[i].empty() && ++failed <= 10) ADD_FAILURE() << list[i].first << ": " << failures[i];
  EXPECT_EQ(failed, 0u);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!reviewed_cultures[i].empty())
      std::printf("%s goes to review: %s\n", list[i].first.c_str(), reviewed_cultures[i].c_str());
}

}  // namespace
}  // namespace kelm::merge::structured::definition_module

// The base game with vu-1.37-martyrdom and a copy of missions-expanded-vu from $KELM_REALDATA
// (skipped when unset): no duplicate or overlap finding where the only other definitions of a
// name lie in files that the same path replaces, and what one save changes.
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "kelm/game/eu4/analysis/definition_groups.h"
#include "kelm/util/ascii.h"
#include "kelm_lsp/workspace/workspace_build.h"
#include "kelm_lsp/workspace/workspace_update.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace kelm_lsp::real_inputs_save_tests {
namespace {

namespace fs = std::filesystem;

fs::path largest_events_file(const fs::path& root) {
  fs::path best;
  std::uintmax_t best_size = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root / "events"))
    if (entry.is_regular_file() && entry.file_size() > best_size) {
      best = entry.path();
      best_size = entry.file_size();
    }
  return best;
}

TEST(RealInputsSave, StressPlaysetReplacementsAndOneSave) {
  const char* realdata = std::getenv("KELM_REALDATA");
  if (realdata == nullptr || *realdata == '\0') GTEST_SKIP() << "KELM_REALDATA is not set";
  const fs::path game = fs::path(realdata) / "eu4-vanilla-1.36";
  const fs::path base_mod = fs::path(realdata) / "vu-1.37-martyrdom";
  const fs::path mod = fs::path(realdata) / "missions-expanded-vu";
  for (const fs::path& root : {game, base_mod, mod})
    if (!fs::is_directory(root)) GTEST_SKIP() << root << " is missing";
  kelm::testing::TempDir dir;
  kelm::testing::ScopedEnv env;
  env.set("KELM_CACHE_ROOT", (dir / "cache").string()).unset("KELM_CWTOOLS_SCHEMA_DIR");
  const fs::path copy = dir / "missions-expanded-vu";
  fs::copy(mod, copy, fs::copy_options::recursive);
  const auto schema = kelm::game::eu4::editor::schema::EditorSchema::active();
  ASSERT_TRUE(schema.has_value()) << schema.error();
  const std::vector<ScanTarget> targets = {{game, TargetRole::Game}, {base_mod, TargetRole::Mod}, {copy, TargetRole::Mod}};
  const auto before = build_workspace_snapshot_with_schema(targets, &*schema);
  ASSERT_TRUE(before && before->workspace);

  // Names whose every definition lies at one game path (in any letter case), once per target:
  // the files replace one another, and the game loads one definition.
  struct Definitions {
    std::set<std::string> paths;
    std::multiset<std::string> targets;
  };
  std::map<std::string, Definitions> by_name;
  for (const auto& d : before->workspace->index.symbol_definitions) {
    auto& definitions = by_name[std::string(kelm::game::eu4::analysis::definition_name(d))];
    definitions.paths.insert(kelm::util::ascii_lowercase(d.path.view()));
    definitions.targets.insert(d.mod_id.str());
  }
  const auto replaced_only = [&](const std::string& name) {
    const Definitions& definitions = by_name[name];
    if (definitions.paths.size() != 1) return false;
    for (const auto& target : definitions.targets)
      if (definitions.targets.count(target) > 1) return false;
    return true;
  };
  const std::regex named(R"((?:duplicate definition|may change resolution target): \S+ (\S+))");
  std::size_t same_path = 0;
  std::size_t duplicates = 0;
  for (const auto& [path, list] : before->all_diagnostics)
    for (const Diagnostic& d : list) {
      if (d.code != "cross-mod-overshadow" && d.code != "mergeable-overlap") continue;
      ++duplicates;
      std::smatch m;
      const std::string first_line = d.message.substr(0, d.message.find('\n'));
      if (std::regex_search(first_line, m, named) && replaced_only(m[1])) ++same_path;
    }
  std::printf("duplicate and overlap diagnostics: %zu, on same-path replacements: %zu\n", duplicates, same_path);
  EXPECT_EQ(same_path, 0u);

  // A comment added to the mod's largest events file: the save updates the snapshot, and few
  // documents' diagnostics change.
  const fs::path opened = largest_events_file(copy);
  std::ofstream(opened, std::ios::app) << "\n# a comment\n";
  const std::vector<fs::path> saved = {opened};
  const auto update = update_workspace_snapshot(*before, targets, &*schema, saved);
  ASSERT_EQ(update.kind, SnapshotUpdate::Kind::Updated);
  std::size_t changed = 0;
  std::set<fs::path> paths;
  for (const auto* side : {&before->all_diagnostics, &update.snapshot->all_diagnostics})
    for (const auto& [path, list] : *side) paths.insert(path);
  for (const fs::path& path : paths) {
    const auto a = before->all_diagnostics.find(path);
    const auto b = update.snapshot->all_diagnostics.find(path);
    const bool in_a = a != before->all_diagnostics.end();
    const bool in_b = b != update.snapshot->all_diagnostics.end();
    if (in_a != in_b || (in_a && a->second != b->second)) ++changed;
  }
  std::printf("documents whose diagnostics one save changed: %zu\n", changed);
  EXPECT_LE(changed, 50u);
}

}  // namespace
}  // namespace kelm_lsp::real_inputs_save_tests

// The visibility analysis and the dependency rules on the real game and mod trees under
// $KELM_REALDATA (skipped when unset): the base game alone and with each mod, findings counted
// per rule and printed for review.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/index_fixture.h"
#include "kelm/game/eu4/analysis/definition_groups.h"
#include "kelm/game/eu4/analysis/visibility.h"
#include "kelm/game/eu4/profile/content_root_walk.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::analysis {
namespace {

namespace fs = std::filesystem;
using model::semantic::SemanticIndex;

// Passed as the mod id when the game tree is indexed; a mod tree gets its folder name instead.
constexpr const char* kBaseId = "__game__eu4";

// Turns a directory tree into one index in three steps: collect the game paths, read and parse the
// documents found among them, and build the index from the parsed documents, which are moved into
// it.
SemanticIndex index_tree(const fs::path& root, std::string_view mod_id) {
  namespace docs = script::documents;
  std::vector<model::game_path::GamePathBuf> paths;
  for (const auto& entry : profile::walk_content_roots(root)) {
    if (!entry.is_regular_file) continue;
    // A file whose location cannot be written as a game path is left out without a message.
    if (auto path = model::game_path::GamePathBuf::from_physical(root, entry.path)) paths.push_back(std::move(*path));
  }
  auto loaded = docs::parse_text_documents(mod_id, root, docs::discover_text_documents_from_paths(root, paths),
                                           script::read_and_parse_script_file);
  return docs::build_semantic_index_from_owned_documents(std::move(loaded.documents));
}

// Collects the names the base game defines, grouped by kind. Definitions without a name are passed
// over, so no empty name gets into the index.
VanillaSymbolIndex vanilla_names(const SemanticIndex& base) {
  VanillaSymbolIndex names;
  for (const auto& d : base.symbol_definitions) {
    const auto name = definition_name(d);
    if (!name.empty()) names[d.kind].insert(std::string(name));
  }
  return names;
}

void print_counts(std::string_view label, const RuleFindings& findings) {
  std::map<std::string, std::size_t> per_rule;
  for (const auto& f : findings.strict) ++per_rule[f.rule_id + " (strict)"];
  for (const auto& f : findings.advisory) ++per_rule[f.rule_id];
  // A string_view need not end in a zero byte, so its length is passed along with the pointer.
  std::printf("%.*s: strict=%zu advisory=%zu\n", static_cast<int>(label.size()), label.data(), findings.strict.size(),
              findings.advisory.size());
  for (const auto& [rule, count] : per_rule) std::printf("  %s=%zu\n", rule.c_str(), count);
  std::map<std::string, std::size_t> unresolved;
  for (const auto& f : findings.strict) {
    if (f.rule_id == "unresolved-call-target") ++unresolved[f.message];
  }
  std::vector<std::pair<std::size_t, std::string>> common;
  for (const auto& [message, count] : unresolved) common.emplace_back(count, message);
  // Sorting through reverse iterators puts the highest count first: 3, 9, 5 becomes 9, 5, 3. Equal
  // counts are ordered by message, backwards.
  std::sort(common.rbegin(), common.rend());
  for (std::size_t i = 0; i < common.size() && i < 8; ++i) {
    std::printf("  most unresolved: %zu x %s\n", common[i].first, common[i].second.c_str());
  }
  std::size_t shown = 0;
  for (const auto& f : findings.strict) {
    // Prints the first twelve strict findings and stops at the thirteenth.
    if (++shown > 12) break;
    std::printf("  strict: %s %s:%llu %s\n", f.rule_id.c_str(), f.path.value_or("").c_str(),
                static_cast<unsigned long long>(f.line.value_or(0)), f.message.c_str());
  }
}

// Has no expectations on the findings: the printed counts are its result. An empty variable counts
// as unset, and a mod whose folder is absent is passed over.
TEST(CheckRealInputs, VisibilityOnBaseGameAndEachMod) {
  const char* data = std::getenv("KELM_REALDATA");
  if (data == nullptr || *data == '\0') GTEST_SKIP() << "KELM_REALDATA is not set";
  const fs::path base_root = fs::path(data) / "eu4-vanilla-1.36";
  if (!fs::is_directory(base_root)) GTEST_SKIP() << "no base game under KELM_REALDATA";
  const testing::TempDir cache;
  testing::ScopedEnv env;
  env.set("KELM_CACHE_ROOT", cache.path().string());

  const SemanticIndex base = index_tree(base_root, kBaseId);
  // Taken from the base game alone, before a mod is added, so names that only a mod defines are
  // not in it.
  const VanillaSymbolIndex vanilla = vanilla_names(base);
  const auto alone = analyze_visibility_with_vanilla_index(base, &vanilla);
  print_counts("eu4-vanilla-1.36", alone);

  for (const char* name : {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes", "missions-expanded-vu",
                           "vu-1.37-martyrdom"}) {
    const fs::path root = fs::path(data) / name;
    if (!fs::is_directory(root)) continue;
    // Appending changes the index, so each mod starts from a fresh copy of the base. That keeps
    // one mod's definitions out of the next run without parsing the game tree again.
    SemanticIndex merged = base;
    merged.append(index_tree(root, name));
    print_counts(std::string("eu4-vanilla-1.36 + ") + name, analyze_visibility_with_vanilla_index(merged, &vanilla));
  }
}

}  // namespace
}  // namespace kelm::game::eu4::analysis

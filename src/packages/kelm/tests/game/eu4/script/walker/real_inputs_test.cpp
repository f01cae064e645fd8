// Walks every script file of real game and mod trees. Skips when KELM_REALDATA is unset.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/game/eu4/script/reference/resolution.h"
#include "kelm/game/eu4/script/walker/statement_walker.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::script::walker {
namespace {

// Returns paths relative to root, with forward slashes on each platform. Directory iteration has
// no fixed order, so the result is sorted; the joined index then has the same order in each run.
std::vector<std::string> script_paths(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    if (!it->is_regular_file()) continue;
    const std::string ext = it->path().extension().string();
    // Extensions are compared with case, so a file ending in .TXT is skipped.
    if (ext != ".txt" && ext != ".gui" && ext != ".gfx") continue;
    const std::string rel = std::filesystem::relative(it->path(), root).generic_string();
    // Applies to the start of the relative path: a localisation directory deeper in the tree is
    // still walked, while any top-level name beginning with .git is dropped.
    if (rel.starts_with("localisation/") || rel.starts_with(".git")) continue;
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The maps hold a key for each kind that occurred and no others. The tests read them with at(),
// which throws for an absent kind and so fails the test.
struct Totals {
  std::size_t files = 0;
  std::size_t scopes = 0;
  std::map<model::semantic::SymbolKind, std::size_t> definitions;
  std::map<model::semantic::SymbolKind, std::size_t> references;
  std::size_t resolved_references = 0;
  std::size_t ui_definitions = 0;
};

Totals walk_tree(const std::filesystem::path& root, std::string_view mod_id) {
  const testing::TempDir cache;
  testing::ScopedEnv env;
  // Set before the parallel loop starts, because changing the environment while other threads read
  // it is a data race. The directory is declared before env and therefore outlives it.
  env.set("KELM_CACHE_ROOT", cache.path().string());
  const auto paths = script_paths(root);
  // Sized in advance so that each task writes to its own element. No lock is needed, and the order
  // does not depend on how tasks are scheduled.
  std::vector<model::semantic::SemanticIndex> indexes(paths.size());
  const ProvinceGroupNames names;
  tbb::parallel_for(std::size_t{0}, paths.size(), [&](std::size_t i) {
    const ParsedScriptFile file = parse_script_file(mod_id, root, paths[i]);
    indexes[i] = index_script_file(file, names, embedded_schema_query());
  });
  model::semantic::SemanticIndex joined;
  // Joining has to renumber scope ids, since each file's index was built by itself. The checks
  // below test this: ids must equal positions in the joined list, and references must point into
  // it.
  joined.append_all(indexes);

  Totals totals;
  totals.files = paths.size();
  totals.scopes = joined.scopes.size();
  totals.ui_definitions = joined.ui_definitions.size();
  for (const auto& d : joined.symbol_definitions) ++totals.definitions[d.kind];
  // Built from the joined index, so that a reference in one file can find a definition in another.
  const reference::DefinitionLookup lookup(joined);
  for (const auto& r : joined.symbol_references) {
    ++totals.references[r.kind];
    if (!reference::resolve_symbol_reference_targets(lookup, r).empty()) ++totals.resolved_references;
    EXPECT_LT(r.scope_id, joined.scopes.size());
  }
  for (std::size_t i = 0; i < joined.scopes.size(); ++i) {
    EXPECT_EQ(joined.scopes[i].id, i);
    if (joined.scopes[i].parent) {
      // A parent stands before its child, so ids fall with each step upwards and a climb through
      // the parents must end.
      EXPECT_LT(*joined.scopes[i].parent, i);
    }
  }
  return totals;
}

// Gives nothing when the variable is unset or empty, or when the named tree is not a directory.
// The callers then skip their test.
std::optional<std::filesystem::path> realdata(std::string_view name) {
  const char* base = std::getenv("KELM_REALDATA");
  if (base == nullptr || *base == '\0') return std::nullopt;
  const auto root = std::filesystem::path(base) / std::string(name);
  if (!std::filesystem::is_directory(root)) return std::nullopt;
  return root;
}

TEST(WalkerRealInputs, BaseGameWalksWithoutCrashAndDefinesItsSymbols) {
  const auto root = realdata("eu4-vanilla-1.36");
  if (!root) GTEST_SKIP() << "KELM_REALDATA/eu4-vanilla-1.36 not present";
  const Totals t = walk_tree(*root, "vanilla");
  using K = model::semantic::SymbolKind;
  EXPECT_GT(t.files, 5000u);
  EXPECT_GT(t.definitions.at(K::Event), 5000u);
  EXPECT_GT(t.definitions.at(K::ScriptedEffect), 500u);
  EXPECT_GT(t.definitions.at(K::ScriptedTrigger), 300u);
  EXPECT_GT(t.definitions.at(K::Decision), 300u);
  EXPECT_GT(t.references.at(K::Event), 1000u);
  EXPECT_GT(t.ui_definitions, 1000u);
  // Counts references of all kinds, also those that do not resolve by design. The check below
  // stays in whole numbers and asks for more than 70 percent: of 10000 references 7001 resolved
  // are enough, 7000 are not.
  std::size_t references = 0;
  for (const auto& [kind, n] : t.references) references += n;
  // The base game calls what it defines: most references resolve.
  EXPECT_GT(t.resolved_references * 10, references * 7);
  // Goes into the test report, while the line below prints the full figures to stderr for reading
  // by hand.
  RecordProperty("files", std::to_string(t.files));
  std::fprintf(stderr, "files=%zu scopes=%zu events=%zu effects=%zu triggers=%zu decisions=%zu refs=%zu resolved=%zu ui=%zu\n",
               t.files, t.scopes, t.definitions.at(K::Event), t.definitions.at(K::ScriptedEffect),
               t.definitions.at(K::ScriptedTrigger), t.definitions.at(K::Decision), references, t.resolved_references,
               t.ui_definitions);
}

TEST(WalkerRealInputs, LargeModWalksWithoutCrash) {
  const auto root = realdata("vu-1.37-martyrdom");
  if (!root) GTEST_SKIP() << "KELM_REALDATA/vu-1.37-martyrdom not present";
  const Totals t = walk_tree(*root, "vu");
  EXPECT_GT(t.files, 5000u);
  // The limits are far looser than exact counts, so they catch a walk that loses most of its input
  // but not small changes.
  EXPECT_GT(t.definitions.at(model::semantic::SymbolKind::Event), 1000u);
}

}  // namespace
}  // namespace kelm::game::eu4::script::walker

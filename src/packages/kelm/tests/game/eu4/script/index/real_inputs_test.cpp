// Discovers, loads and indexes the real game and mod trees under $KELM_REALDATA (skipped when
// unset): no crash, consistent ids, and the issues found printed for review.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelm/game/eu4/profile/content_root_walk.h"
#include "kelm/game/eu4/script/documents/document_discovery.h"
#include "kelm/game/eu4/script/documents/document_index.h"
#include "kelm/game/eu4/script/documents/document_loading.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/model/game_path/game_path.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::script::documents {
namespace {

namespace fs = std::filesystem;
using model::semantic::SemanticIndex;
using model::semantic::SymbolKind;

// Walks the tree, keeps the regular files whose location converts to a game path, lets discovery
// choose the text documents among them, and parses those under the given mod id. Only the
// documents of the result are returned.
std::vector<TextDocument> load_tree(const fs::path& root, std::string_view mod_id) {
  std::vector<model::game_path::GamePathBuf> paths;
  for (const auto& entry : profile::walk_content_roots(root)) {
    if (!entry.is_regular_file) continue;
    if (auto path = model::game_path::GamePathBuf::from_physical(root, entry.path)) paths.push_back(std::move(*path));
  }
  return parse_text_documents(mod_id, root, discover_text_documents_from_paths(root, paths), read_and_parse_script_file)
      .documents;
}

// The ASSERT checks leave only this function when they fail, so the summary of that tree is not
// printed but the caller goes on to the next one.
void check_index(const SemanticIndex& index, std::size_t document_count, std::string_view name) {
  // A document is identified by mod id and path together; a set smaller than the list means that
  // some pair occurs twice.
  std::set<std::pair<std::string, std::string>> records;
  for (const auto& r : index.documents) records.emplace(r.mod_id, r.path);
  EXPECT_EQ(records.size(), index.documents.size()) << name << ": a document recorded twice";
  EXPECT_EQ(index.documents.size(), document_count) << name;
  // A scope id doubles as its position in the list, which is what makes the bound check on the
  // references below meaningful.
  for (std::size_t i = 0; i < index.scopes.size(); ++i) ASSERT_EQ(index.scopes[i].id, i) << name;
  for (const auto& r : index.symbol_references) ASSERT_LT(r.scope_id, index.scopes.size()) << name;

  std::size_t effects = 0;
  std::size_t effects_with_scopes = 0;
  std::size_t events_with_from = 0;
  for (const auto& d : index.symbol_definitions) {
    if (d.kind == SymbolKind::ScriptedEffect) {
      ++effects;
      if (!d.inferred_scopes.empty()) ++effects_with_scopes;
    }
    if (d.kind == SymbolKind::Event && !d.from_scopes.empty()) ++events_with_from;
    // A parameter contract may be present only on scripted effects, so one on any other kind of
    // definition is an error.
    if (d.kind != SymbolKind::ScriptedEffect) EXPECT_FALSE(d.param_contract.has_value()) << d.name;
  }
  // A string_view need not end in a null byte, so the name is printed with an explicit length,
  // which printf takes as an int.
  std::printf("%.*s: documents=%zu scopes=%zu definitions=%zu references=%zu effects=%zu with_scopes=%zu "
              "events_with_from=%zu issues=%zu\n",
              static_cast<int>(name.size()), name.data(), index.documents.size(), index.scopes.size(),
              index.symbol_definitions.size(), index.symbol_references.size(), effects, effects_with_scopes,
              events_with_from, index.parse_issues.size());
  for (const auto& issue : index.parse_issues) {
    std::printf("  %s:%llu:%llu %s\n", issue.path.c_str(), static_cast<unsigned long long>(issue.line),
                static_cast<unsigned long long>(issue.column), issue.message.c_str());
  }
}

TEST(IndexRealInputs, BaseGameAndEachMod) {
  const char* base = std::getenv("KELM_REALDATA");
  // An empty value counts as unset; otherwise the tree names would be resolved against the working
  // directory.
  if (base == nullptr || *base == '\0') GTEST_SKIP() << "KELM_REALDATA is not set";
  const testing::TempDir cache;
  testing::ScopedEnv env;
  // The parse cache goes into a fresh temporary directory, so the run neither reads nor fills the
  // cache of the user. The directory has to live until the last tree is indexed.
  env.set("KELM_CACHE_ROOT", cache.path().string());
  std::size_t indexed = 0;
  // Each name serves both as the folder below the base and as the mod id of its documents.
  for (const char* name : {"eu4-vanilla-1.36", "vanillaplus", "national-ideas-revised", "grotaclas-bugfixes",
                           "missions-expanded-vu", "vu-1.37-martyrdom"}) {
    const fs::path root = fs::path(base) / name;
    // Any subset of the trees will do; an absent one is passed over.
    if (!fs::is_directory(root)) continue;
    auto documents = load_tree(root, name);
    // Counted before the move below, since the vector must not be relied on afterwards.
    const std::size_t count = documents.size();
    const SemanticIndex index = build_semantic_index_from_owned_documents(std::move(documents));
    check_index(index, count, name);
    // Only the base game must be free of issues. Those of the mods are printed and do not fail the
    // test.
    if (std::string_view(name) == "eu4-vanilla-1.36") EXPECT_TRUE(index.parse_issues.empty());
    ++indexed;
  }
  // With no tree found nothing was checked, so the test reports a skip instead of a pass.
  if (indexed == 0) GTEST_SKIP() << "no real input present";
}

}  // namespace
}  // namespace kelm::game::eu4::script::documents

/*
 * Loads whole mod trees from disk and checks the documents, issues, statistics and digests that
 * come out. A root is walked for files, discovery picks and orders the text documents, and these
 * are parsed in a task arena of a chosen size. Results are compared in detail on a fixture tree,
 * across thread counts, and for files that can't be read. Script files go through a parse cache,
 * so each test points the cache at its own directory to make hits and misses predictable.
 */
#include "kelm/game/eu4/script/documents/document_loading.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kelm/game/eu4/profile/content_root_walk.h"
#include "kelm/game/eu4/script/documents/document_discovery.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/build_paths.h"

namespace kelm::game::eu4::script::documents {
namespace {

namespace fs = std::filesystem;
using model::game_path::GamePathBuf;
using model::semantic::DocumentFamily;

// The loadable regular files of a root, as game paths.
std::vector<GamePathBuf> loadable_paths(const fs::path& root) {
  std::vector<GamePathBuf> out;
  for (const auto& entry : profile::walk_content_roots(root)) {
    // The walk also yields directories and links.
    if (!entry.is_regular_file) continue;
    // A file whose path can't be turned into a game path is left out silently.
    if (auto path = GamePathBuf::from_physical(root, entry.path)) out.push_back(std::move(*path));
  }
  return out;
}

LoadedTextDocuments load_root(const fs::path& root, std::string_view mod_id, int threads) {
  const auto paths = loadable_paths(root);
  const auto discovered = discover_text_documents_from_paths(root, paths);
  // The arena limits how many threads work on the parsing started inside it.
  tbb::task_arena arena(threads);
  LoadedTextDocuments loaded;
  // execute returns after the work is done, so the lambda can safely fill the local by reference.
  arena.execute([&] { loaded = parse_text_documents(mod_id, root, discovered, read_and_parse_script_file); });
  return loaded;
}

// Everything observable of a loaded document, as text, for comparisons across runs.
std::string describe(const TextDocument& doc) {
  // Path, family, mod and issues are common to all documents; the branches below add what is
  // particular to each type.
  std::string out = std::string(document_relative_path(doc)) + " family=" +
                    std::to_string(static_cast<int>(document_family(doc))) + " mod=" + std::string(document_mod_id(doc));
  for (const auto& issue : document_issues(doc)) {
    out += " issue(" + std::to_string(issue.line) + ":" + std::to_string(issue.column) + " " + issue.message + ")";
  }
  if (const auto* f = std::get_if<ParsedScriptFile>(&doc)) {
    // The syntax tree enters by its number of statements alone, so a difference inside a statement
    // would not show here.
    out += " statements=" + std::to_string(f->ast.statements.size()) + " kind=" + std::string(f->file_kind.as_str()) +
           " module=" + f->module_name;
  } else if (const auto* l = std::get_if<LocalisationDocument>(&doc)) {
    for (const auto& d : l->definitions) out += " def(" + d.key.str() + ":" + std::to_string(d.line) + ")";
    for (const auto& d : l->duplicates) out += " dup(" + d.key.str() + ":" + std::to_string(d.previous_line) + "->" + std::to_string(d.line) + ")";
  } else if (const auto* c = std::get_if<CsvDocument>(&doc)) {
    for (const auto& r : c->rows) out += " row(" + r.key.str() + ":" + std::to_string(r.line) + ")";
  } else if (const auto* j = std::get_if<JsonDocument>(&doc)) {
    for (const auto& p : j->properties) out += " prop(" + p.key.str() + ")";
  }
  return out;
}

std::vector<std::string> describe_all(const LoadedTextDocuments& loaded) {
  std::vector<std::string> out;
  for (const auto& doc : loaded.documents) out.push_back(describe(doc));
  // The digests follow in their own order, so a run that reorders or loses one compares unequal.
  for (const auto& d : loaded.digests) out.push_back("digest " + d.relative_path + " " + d.content_hash + " " + std::to_string(d.size_bytes));
  return out;
}

const fs::path kFixture = kelm::testing::fixtures_dir() / "document_loading" / "mod";

// Every test parses through a parse cache of its own.
class DocumentLoading : public ::testing::Test {
 protected:
  // Has to be set before the first load, or that load would use another cache.
  void SetUp() override { env_.set("KELM_CACHE_ROOT", cache_.path().string()); }
  testing::TempDir cache_;
  // Declared after the directory, so it is destroyed before the directory it points to.
  testing::ScopedEnv env_;
};

TEST_F(DocumentLoading, LoadsEveryFamilyOfAFixtureTree) {
  const auto loaded = load_root(kFixture, "fixture", 4);
  std::vector<std::string> paths;
  for (const auto& doc : loaded.documents) paths.push_back(std::string(document_relative_path(doc)));
  // This is the component-wise order of discovery. The tests below pick documents by their index
  // in this list, so a new fixture file shifts those numbers.
  const std::vector<std::string> expected_paths = {
      "common/defines/00_defines.lua", "common/ideas/00_ideas.txt", "events/broken.txt", "gfx/settings.json",
      "interface/x.gfx", "localisation/english/test_l_english.yml", "map/adjacencies.csv", "map/definition.csv",
  };
  EXPECT_EQ(paths, expected_paths);

  const auto& stats = loaded.stats;
  // The four are the .lua, the two .txt and the .gfx file.
  EXPECT_EQ(stats.clausewitz.documents, 4u);
  // The broken file must give an issue, but how many the parser reports for it is left open.
  EXPECT_GE(stats.clausewitz.issues, 1u);
  EXPECT_EQ(stats.clausewitz.parse_failed_documents, 1u);  // events/broken.txt
  EXPECT_EQ(stats.localisation, (FamilyParseStats{1, 1, 1}));
  EXPECT_EQ(stats.csv, (FamilyParseStats{2, 1, 1}));
  EXPECT_EQ(stats.json, (FamilyParseStats{1, 0, 0}));
  EXPECT_EQ(stats.parse_cache_hits, 0u);
  // Of the eight documents just the four script files use the cache, and with an empty one each of
  // them misses.
  EXPECT_EQ(stats.parse_cache_misses, 4u);

  // Digests are made for script files alone, in document order, so index 1 is the ideas file.
  ASSERT_EQ(loaded.digests.size(), 4u);
  EXPECT_EQ(loaded.digests[1].relative_path, "common/ideas/00_ideas.txt");
  EXPECT_EQ(loaded.digests[1].size_bytes, fs::file_size(kFixture / "common/ideas/00_ideas.txt"));
  EXPECT_EQ(loaded.digests[1].content_hash.size(), 64u);

  const auto& loc = std::get<LocalisationDocument>(loaded.documents[5]);
  ASSERT_EQ(loc.duplicates.size(), 1u);
  // The duplicate points back to the line of the first definition.
  EXPECT_EQ(loc.duplicates[0].previous_line, 2u);
  EXPECT_EQ(loc.issues[0].message, "invalid localisation entry");
  const auto& adjacencies = std::get<CsvDocument>(loaded.documents[6]);
  EXPECT_EQ(adjacencies.issues[0].message, "inconsistent csv column count: expected 9, got 8");
  EXPECT_EQ(adjacencies.issues[0].line, 2u);
  const auto& json = std::get<JsonDocument>(loaded.documents[3]);
  ASSERT_EQ(json.properties.size(), 4u);
  // A key spells the way down from the root "$": member a, its element 0, then member d.
  EXPECT_EQ(json.properties[1].key, "$.a[0].d");
  const auto& defines = std::get<ParsedScriptFile>(loaded.documents[0]);
  EXPECT_TRUE(defines.parse_issues.empty());
  EXPECT_EQ(defines.ast.statements.size(), 1u);
}

TEST_F(DocumentLoading, ResultsDoNotDependOnTheThreadCount) {
  // The order of the two loads matters: the first fills the cache of this test and the second
  // reads from it.
  const auto one = load_root(kFixture, "fixture", 1);
  const auto four = load_root(kFixture, "fixture", 4);
  EXPECT_EQ(describe_all(one), describe_all(four));
  // The second load finds the first one's parses in the cache; nothing else differs.
  EXPECT_EQ(four.stats.parse_cache_hits, one.stats.parse_cache_misses);
  // The statistics are taken by value, so the cache counts are cleared in a copy and the originals
  // stay as they were.
  auto counts = [](DocumentParseStats s) {
    s.parse_cache_hits = s.parse_cache_misses = 0;
    return s;
  };
  EXPECT_EQ(counts(one.stats), counts(four.stats));
}

TEST_F(DocumentLoading, UnreadableFilesBecomeIssues) {
  testing::TempDir dir;
  // Written by hand because discovery would drop files that don't exist. This stands for files
  // that vanish between discovery and parsing.
  std::vector<DiscoveredDocument> docs = {
      {dir / "events/gone.txt", "events/gone.txt", DocumentFamily::Clausewitz},
      {dir / "localisation/gone.yml", "localisation/gone.yml", DocumentFamily::Localisation},
      {dir / "map/gone.csv", "map/gone.csv", DocumentFamily::Csv},
      {dir / "gone.json", "gone.json", DocumentFamily::Json},
  };
  const auto loaded = parse_text_documents("m", dir.path(), docs, read_and_parse_script_file);
  ASSERT_EQ(loaded.documents.size(), 4u);
  // In the order of docs, so the index pairs each document with its message.
  const std::vector<std::string> prefixes = {"failed to read file: ", "unable to read localisation file: ",
                                             "unable to read csv file: ", "unable to read json file: "};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto issues = document_issues(loaded.documents[i]);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_TRUE(issues[0].message.starts_with(prefixes[i])) << issues[0].message;
    EXPECT_EQ(issues[0].line, 1u);
  }
  // No content was read, so there is nothing to digest.
  EXPECT_TRUE(loaded.digests.empty());
  // The unreadable script file still counts as a miss; the other three families don't touch the
  // cache.
  EXPECT_EQ(loaded.stats.parse_cache_misses, 1u);
  EXPECT_EQ(loaded.stats.clausewitz, (FamilyParseStats{1, 1, 1}));
}

// Every document of each real root loads without a crash; reports what was found.
TEST_F(DocumentLoading, RealInputs) {
  // The real data is optional, and without the variable the test is skipped, not failed.
  const char* base = std::getenv("KELM_REALDATA");
  if (base == nullptr) GTEST_SKIP() << "KELM_REALDATA is not set";
  for (const char* name : {"eu4-vanilla-1.36", "vanillaplus", "national-ideas-revised", "grotaclas-bugfixes",
                           "missions-expanded-vu", "vu-1.37-martyrdom"}) {
    const fs::path root = fs::path(base) / name;
    // A root that isn't there is passed over, so the test can pass having loaded few roots or
    // none.
    if (!fs::exists(root)) continue;
    const auto loaded = load_root(root, name, 4);
    const auto& s = loaded.stats;
    std::cout << name << ": documents=" << loaded.documents.size() << " clausewitz=" << s.clausewitz.documents << "/"
              << s.clausewitz.parse_failed_documents << "/" << s.clausewitz.issues << " localisation=" << s.localisation.documents
              << "/" << s.localisation.parse_failed_documents << "/" << s.localisation.issues << " csv=" << s.csv.documents << "/"
              << s.csv.parse_failed_documents << "/" << s.csv.issues << " json=" << s.json.documents << "/"
              << s.json.parse_failed_documents << "/" << s.json.issues << "\n";
    // Counted over all documents of one root, which limits the output to 20 issues for each root.
    std::size_t shown = 0;
    for (const auto& doc : loaded.documents) {
      for (const auto& issue : document_issues(doc)) {
        if (shown++ < 20) std::cout << "  " << issue.path << ":" << issue.line << ":" << issue.column << ": " << issue.message << "\n";
      }
    }
    EXPECT_GT(loaded.documents.size(), 0u) << name;
    // An unreadable script file has a document but no digest, so equal counts mean that none
    // failed to read.
    EXPECT_EQ(loaded.digests.size(), s.clausewitz.documents) << name;  // every listed file was readable
  }
}

}  // namespace
}  // namespace kelm::game::eu4::script::documents

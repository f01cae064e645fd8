// Culture references and their rewriting over every script file of real game and mod trees.
// Skips when KELM_REALDATA is unset.

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "kelm/game/eu4/cultures/culture_rewrite.h"
#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/game/eu4/script/walker/statement_walker.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::cultures {
namespace {

// An unset variable, an empty one and a missing directory all come back as nullopt, so a caller
// needs a single check before it skips. The check is made on the named subdirectory, so one tree
// can be present while another is absent.
std::optional<std::filesystem::path> realdata(std::string_view name) {
  const char* base = std::getenv("KELM_REALDATA");
  if (base == nullptr || *base == '\0') return std::nullopt;
  const auto root = std::filesystem::path(base) / std::string(name);
  if (!std::filesystem::is_directory(root)) return std::nullopt;
  return root;
}

// Gives paths relative to the root with forward slashes on every platform, because they are later
// parsed as game paths and matched against prefixes such as `history/countries/`. The extension
// test is case-sensitive, so `.TXT` is left out.
std::vector<std::string> script_paths(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    if (!it->is_regular_file() || it->path().extension() != ".txt") continue;
    const std::string rel = std::filesystem::relative(it->path(), root).generic_string();
    // The prefixes are tested on the relative path, so only a `localisation` folder at the top is
    // dropped, not a nested one. `.git` has no trailing slash and therefore also drops names that
    // merely begin with it, such as `.github/x.txt`.
    if (rel.starts_with("localisation/") || rel.starts_with(".git")) continue;
    out.push_back(rel);
  }
  // Directory iteration order is unspecified; sorting makes the merged results and the order of
  // failure messages repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

using Site = std::tuple<std::string, std::uint64_t, std::uint64_t>;  // path, line, column

// What one file gives: its index's culture records and its rewrites.
struct FileOutcome {
  // Positions where the indexer reports a culture reference with the value `swedish`. They are
  // compared with `renamed`, so both must use the same path spelling and the same line and column
  // base.
  std::vector<Site> indexed_swedish;
  std::vector<Site> renamed;
  std::map<std::string, std::pair<std::size_t, std::size_t>> counts;  // top folder -> cultures, groups
  // Both flags start true and can only be cleared by the rewriting half of `examine`. They are
  // asserted file by file and are not carried into the merged outcome.
  bool rename_spans_cover_swedish = true;
  bool empty_mapping_keeps_file = true;
};

// Parses the file once and hands the same result to the indexer and the rewriter, so that their
// positions can be compared directly. Everything found goes into a local outcome, which lets many
// calls run at the same time without sharing results.
FileOutcome examine(const std::filesystem::path& root, const std::string& path, bool rewrite) {
  FileOutcome outcome;
  const script::ParsedScriptFile file = script::parse_script_file("m", root, path);
  const auto index = script::walker::index_script_file(file, {}, script::walker::embedded_schema_query());
  // `events/a.txt` is counted under `events`. A file directly in the root has no slash, so `find`
  // gives npos and the whole file name becomes the key.
  const std::string top = path.substr(0, path.find('/'));
  for (const auto& r : index.resource_references) {
    if (r.kind == kCultureReferenceKind) ++outcome.counts[top].first;
    if (r.kind == kCultureGroupReferenceKind) ++outcome.counts[top].second;
    if (r.kind == kCultureReferenceKind && r.value == "swedish") outcome.indexed_swedish.emplace_back(path, r.line, r.column);
  }
  // Without rewriting, the two flags keep their initial true values, so the expectations in
  // `examine_tree` still hold for such files.
  if (!rewrite) return outcome;
  const auto game_path = *model::game_path::GamePath::parse(path);
  // The new name must not already be a sibling key or a defined culture in the file: either would
  // turn the rename into a finding and leave the site unchanged, and the comparison with the index
  // would then fail.
  const auto renamed = rewrite_culture_document(file.ast, game_path, {{"swedish", "svea_kelm"}});
  for (const auto& site : renamed.renames) {
    // Offsets index the source text, with the end excluded: a bare `swedish` starting at 10 ends
    // at 17, and a quoted one ends at 19 because the span takes in both quotes.
    const std::string_view covered =
        std::string_view(file.source).substr(site.span.start.offset, site.span.end.offset - site.span.start.offset);
    if (covered != "swedish" && covered != "\"swedish\"") outcome.rename_spans_cover_swedish = false;
    // A renamed definition key is not a reference, so it is kept out of the list that is compared
    // with the index.
    if (!site.definition) outcome.renamed.emplace_back(path, site.span.start.line, site.span.start.column);
  }
  // With nothing to rename, the result must equal the input as a whole syntax tree, not merely
  // have no rename sites.
  outcome.empty_mapping_keeps_file = rewrite_culture_document(file.ast, game_path, {}).file == file.ast;
  return outcome;
}

// The environment is set before the parallel loop starts, since changing it while workers may read
// it would be a race. `env` is declared after `cache` and is therefore destroyed before it.
FileOutcome examine_tree(const std::filesystem::path& root, bool rewrite) {
  const testing::TempDir cache;
  testing::ScopedEnv env;
  env.set("KELM_CACHE_ROOT", cache.path().string());
  const auto paths = script_paths(root);
  // One slot per path, allocated up front: each task writes only its own element, so no lock is
  // needed as long as the vector is not resized during the loop.
  std::vector<FileOutcome> outcomes(paths.size());
  tbb::parallel_for(std::size_t{0}, paths.size(), [&](std::size_t i) { outcomes[i] = examine(root, paths[i], rewrite); });
  FileOutcome all;
  // Merging runs on the calling thread in path order, so the result does not depend on scheduling.
  // Appending keeps duplicates, which the size comparison in the rename test relies on.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    FileOutcome& one = outcomes[i];
    all.indexed_swedish.insert(all.indexed_swedish.end(), one.indexed_swedish.begin(), one.indexed_swedish.end());
    all.renamed.insert(all.renamed.end(), one.renamed.begin(), one.renamed.end());
    for (const auto& [top, n] : one.counts) {
      all.counts[top].first += n.first;
      all.counts[top].second += n.second;
    }
    EXPECT_TRUE(one.rename_spans_cover_swedish) << paths[i];
    EXPECT_TRUE(one.empty_mapping_keeps_file) << paths[i];
  }
  return all;
}

void print_counts(std::string_view name, const FileOutcome& outcome) {
  std::size_t cultures = 0;
  std::size_t groups = 0;
  for (const auto& [top, n] : outcome.counts) {
    // A string_view need not end in a null character, so its length is passed as the precision,
    // which printf requires to be an int.
    std::fprintf(stderr, "%.*s %s culture_references=%zu culture_group_references=%zu\n", static_cast<int>(name.size()),
                 name.data(), top.c_str(), n.first, n.second);
    cultures += n.first;
    groups += n.second;
  }
  std::fprintf(stderr, "%.*s total culture_references=%zu culture_group_references=%zu\n", static_cast<int>(name.size()),
               name.data(), cultures, groups);
}

TEST(CultureRealInputs, RenamingSwedishInTheBaseGameRewritesExactlyItsIndexedReferences) {
  const auto root = realdata("eu4-vanilla-1.36");
  if (!root) GTEST_SKIP() << "KELM_REALDATA/eu4-vanilla-1.36 not present";
  const FileOutcome outcome = examine_tree(*root, true);
  // Without this check, two empty lists would compare equal and the test would prove nothing.
  EXPECT_FALSE(outcome.indexed_swedish.empty());
  EXPECT_EQ(std::set<Site>(outcome.renamed.begin(), outcome.renamed.end()),
            std::set<Site>(outcome.indexed_swedish.begin(), outcome.indexed_swedish.end()));
  // The sets show that no site is missing or extra but hide repeats: a site renamed twice and
  // indexed once gives equal sets, yet sizes of 2 and 1.
  EXPECT_EQ(outcome.renamed.size(), outcome.indexed_swedish.size());
  std::fprintf(stderr, "eu4-vanilla-1.36 swedish rename sites outside culture files=%zu\n", outcome.renamed.size());
  print_counts("eu4-vanilla-1.36", outcome);
}

// Fields are compared by address and length, not by content, so two contexts match only when they
// view the same stored rules. Both must therefore come from the same query.
bool same_context(const schema::query::RuleContext& a, const schema::query::RuleContext& b) {
  return a.kind == b.kind && a.root == b.root && a.subtype == b.subtype && a.field == b.field &&
         a.fields.data() == b.fields.data() && a.fields.size() == b.fields.size();
}

// Counts the blocks whose binding, extended level by level, differs from binding their whole
// normalised chain from the root.
std::size_t differing_bindings(CultureContextWalk& walk, std::span<const script::parser::AstStatement> statements,
                               model::game_path::GamePath path) {
  std::size_t differing = 0;
  for (const auto& statement : statements) {
    // Only an assignment with a block value opens a new level; scalar assignments and bare blocks
    // are neither bound nor descended into.
    if (!statement.is_assignment() || !statement.value().is_block()) continue;
    // Each `enter` needs its `leave` after the recursion, because the one walk is shared by all
    // levels. Otherwise the next sibling would be bound beneath this block's key.
    walk.enter(statement.key());
    if (!same_context(walk.current(), walk.query().bind_context(path, walk.chain()))) ++differing;
    differing += differing_bindings(walk, statement.value().items(), path);
    walk.leave();
  }
  return differing;
}

TEST(CultureRealInputs, ExtendedBindingsEqualBindingsFromTheRoot) {
  const auto root = realdata("eu4-vanilla-1.36");
  if (!root) GTEST_SKIP() << "KELM_REALDATA/eu4-vanilla-1.36 not present";
  const testing::TempDir cache;
  testing::ScopedEnv env;
  env.set("KELM_CACHE_ROOT", cache.path().string());
  const auto paths = script_paths(*root);
  std::vector<std::size_t> differing(paths.size());
  tbb::parallel_for(std::size_t{0}, paths.size(), [&](std::size_t i) {
    const script::ParsedScriptFile file = script::parse_script_file("m", *root, paths[i]);
    const auto path = *model::game_path::GamePath::parse(paths[i]);
    // The walk changes as it descends, so every task builds its own.
    CultureContextWalk walk(cwt::cwt_query(), path);
    differing[i] = differing_bindings(walk, file.ast.statements, path);
  });
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(differing[i], 0u) << paths[i];
}

using CultureSite = std::tuple<std::string, std::uint64_t, std::string>;  // path, line, culture

// The `primary_culture = x` lines of a country history file, read as plain text: an oracle that
// shares nothing with the parser or the indexer.
std::set<CultureSite> primary_culture_lines(const std::filesystem::path& root, const std::string& path) {
  // Initialised once, even when several workers arrive together, and only read afterwards. The
  // anchor leaves out commented lines and assignments that follow other text on the line.
  // `primary_culture = "norse"` captures `norse` without its quotes.
  static const std::regex line_pattern(R"re(^\s*primary_culture\s*=\s*"?([A-Za-z_][A-Za-z0-9_]*)"?)re");
  std::set<CultureSite> sites;
  std::ifstream in(root / path, std::ios::binary);
  std::string line;
  // Counting starts at 1 to agree with the line numbers of the index.
  for (std::uint64_t number = 1; std::getline(in, line); ++number) {
    std::smatch match;
    if (std::regex_search(line, match, line_pattern)) sites.emplace(path, number, match[1].str());
  }
  return sites;
}

// The column is dropped because the plain-text reading does not supply one. The same culture
// referenced twice on a line thus becomes a single entry.
std::set<CultureSite> indexed_culture_sites(const std::filesystem::path& root, const std::string& path) {
  const script::ParsedScriptFile file = script::parse_script_file("m", root, path);
  const auto index = script::walker::index_script_file(file, {}, script::walker::embedded_schema_query());
  std::set<CultureSite> sites;
  for (const auto& r : index.resource_references)
    if (r.kind == kCultureReferenceKind) sites.emplace(path, r.line, r.value);
  return sites;
}

// Every country's primary culture in a mod's history is a culture reference at its line, so a
// merge that renames a culture rewrites it; a named file of each mod pins one known culture.
TEST(CultureRealInputs, ModsGiveCultureReferences) {
  struct Case {
    std::string_view mod;
    std::string_view file;
    std::string_view culture;
  };
  // The second case leaves its file empty, which turns off the pinned check at the end of the loop
  // body.
  for (const Case c : {Case{"missions-expanded-vu", "history/countries/AYY - Ayyubids.txt", "kurdish"},
                       Case{"vu-1.37-martyrdom", "", ""}}) {
    const auto root = realdata(c.mod);
    if (!root) GTEST_SKIP() << "KELM_REALDATA/" << c.mod << " not present";
    const testing::TempDir cache;
    testing::ScopedEnv env;
    env.set("KELM_CACHE_ROOT", cache.path().string());
    std::vector<std::string> histories;
    for (const auto& path : script_paths(*root))
      if (path.starts_with("history/countries/")) histories.push_back(path);
    std::vector<std::set<CultureSite>> expected(histories.size());
    std::vector<std::set<CultureSite>> indexed(histories.size());
    tbb::parallel_for(std::size_t{0}, histories.size(), [&](std::size_t i) {
      expected[i] = primary_culture_lines(*root, histories[i]);
      indexed[i] = indexed_culture_sites(*root, histories[i]);
    });
    std::size_t lines = 0;
    std::set<std::string> cultures;
    for (std::size_t i = 0; i < histories.size(); ++i) {
      lines += expected[i].size();
      for (const auto& site : expected[i]) {
        cultures.insert(std::get<2>(site));
        // The check runs one way: every line found in the text must be indexed, while the index
        // may hold further references.
        EXPECT_TRUE(indexed[i].contains(site))
            << c.mod << ": " << std::get<0>(site) << ":" << std::get<1>(site) << " primary_culture = "
            << std::get<2>(site) << " is not indexed as a culture reference";
      }
    }
    // Guards against passing on an empty or partial tree, where the loop above would have little
    // or nothing to check.
    EXPECT_GT(lines, 10u) << c.mod << ": too few primary_culture lines: is the tree whole?";
    if (!c.file.empty())
      EXPECT_TRUE(indexed_culture_sites(*root, std::string(c.file)).contains({std::string(c.file), 5, std::string(c.culture)}))
          << c.mod << ": " << c.file;
    std::fprintf(stderr, "%.*s history/countries primary_culture lines=%zu distinct cultures=%zu\n",
                 static_cast<int>(c.mod.size()), c.mod.data(), lines, cultures.size());
  }
}

}  // namespace
}  // namespace kelm::game::eu4::cultures

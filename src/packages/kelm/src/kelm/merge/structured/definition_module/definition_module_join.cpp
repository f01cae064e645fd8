/*
 * Merges a module file definition by definition. Comments and other trivia are set aside, the
 * statements of the base and the revisions are indexed by key, keys that read the same everywhere
 * are copied from the base, and the others are merged in parallel. The results are then gathered
 * in key order and the merged trivia is put back. A file with loose items is merged as a single
 * partition instead. The indexes hold pointers into the statement lists, so those lists must stay
 * in place until the join ends.
 */
#include "kelm/merge/structured/definition_module/definition_module_join.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelm/logging/progress.h"
#include "kelm/merge/structured/tree_kernel/merge_partition.h"
#include "kelm/merge/structured/trivia/merge_trivia.h"
#include "kelm/merge/structured/trivia/statement_equality.h"
#include "kelm/util/parallel_until_first_failure.h"

namespace kelm::merge::structured::definition_module {
namespace {

using game::eu4::script::parser::AstStatement;
using tree_kernel::DefinitionIndex;
using tree_kernel::ExactSelection;
using tree_kernel::FileStatements;
using tree_kernel::TreeJoinOutput;
using Statements = std::vector<AstStatement>;
using Definitions = std::vector<const AstStatement*>;

constexpr std::string_view kFailure = "definition-module join failed: {}";

// A line of standard error in one write, so that lines of parallel merges never interleave. The
// lines are per file and per module: detail, shown with -v.
void write_line(const std::string& line) {
  if (!logging::progress_shown(logging::ProgressDetail::Detail)) return;
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// `base_definitions` counts the distinct keys of the base, `total` those of the base and the
// revisions together. `active` and `structured` go up by one for each changed definition that
// merged.
struct Counts {
  std::uint64_t base_definitions = 0;
  std::uint64_t total = 0;
  std::uint64_t active = 0;
  std::uint64_t structured = 0;
  std::uint64_t copy_through = 0;  // definitions are copied by the unchanged test, never counted here
};

void write_summary(std::string_view path, std::uint64_t base_definitions, std::uint64_t active,
                   std::uint64_t copy_through, std::uint64_t tree_definitions) {
  write_line(fmt::format(
      "[tree-module] join {} base_definitions={} active_definitions={} copy_through_definitions={} tree_definitions={}\n",
      path, base_definitions, active, copy_through, tree_definitions));
}

// The largest value stands in for an overflow, so that a huge estimate does not wrap round to a
// small one.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

class Progress {
 public:
  // About ten steps: 57 definitions give a step of 5, and lines at 1, 5, 10 and so on up to 55,
  // then at 57.
  explicit Progress(std::uint64_t total) : total_(total), step_(total / 10 < 2 ? 1 : total / 10) {}

  // `done` must be at least 1, as it divides the estimate. With 50 of 200 done after 200 ms, the
  // estimate is 200 * 150 / 50 = 600 ms. Modules of up to 19 definitions print nothing.
  void visited(std::string_view path, std::uint64_t done, const Counts& counts) const {
    if (total_ <= 19 || !(done == 1 || done == total_ || done % step_ == 0)) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    const std::uint64_t elapsed_ms = elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
    const std::uint64_t eta_ms = saturating_mul(elapsed_ms, total_ - done) / done;
    write_line(fmt::format("[structured-module] {} definitions {}/{} active={} copy_through={} structured={} "
                           "elapsed_ms={} eta_ms={}\n",
                           path, done, total_, counts.active, counts.copy_through, counts.structured, elapsed_ms,
                           eta_ms));
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::uint64_t total_;
  std::uint64_t step_;
  // Set on construction, which `merge_n_way` does before the parallel merges, so the elapsed time
  // includes them.
  Clock::time_point start_ = Clock::now();
};

bool has_loose_item(const Statements& statements) {
  return std::ranges::any_of(statements, [](const AstStatement& s) { return s.is_item(); });
}

// The set holds views into the statements, which must outlive it. Several definitions of one key
// count once.
void add_keys(const Statements& statements, std::set<std::string_view>& keys) {
  for (const AstStatement& s : statements)
    if (s.is_assignment()) keys.insert(s.key());
}

// The whole file is one partition, so the selections are passed on ungrouped. In the summary, a
// base with `a` and `b` and a revision that adds `c` give 2 base definitions, 3 active ones and 1
// tree.
std::expected<TreeJoinOutput, std::string> merge_whole_file(const tree_kernel::TreeMergeRequest& request,
                                                            const FileStatements& base,
                                                            std::span<const FileStatements* const> revisions,
                                                            const policy::ContentFamilyMergePolicy& policy,
                                                            std::span<const ExactSelection> selections,
                                                            std::uint64_t base_definitions,
                                                            const tree_kernel::FactRecorder* recorder) {
  auto result = merge::merge_file_partition(base, revisions, policy.policies(), false, selections,
                                            tree_kernel::known_matchings(request, tree_kernel::PartitionKey::file()));
  if (!result) return std::unexpected(fmt::format(kFailure, result.error().display()));
  std::set<std::string_view> keys;
  add_keys(base.statements, keys);
  for (const FileStatements* r : revisions) add_keys(r->statements, keys);
  TreeJoinOutput out = tree_kernel::file_join_output(std::move(*result), recorder);
  write_summary(request.path.as_str(), base_definitions, keys.size(), 0, 1);
  return out;
}

// The exact selections of each definition, by the first key of their conflict's path.
std::map<std::string, std::vector<ExactSelection>, std::less<>> selection_groups(
    std::span<const ExactSelection> selections) {
  // A selection with an empty path names no definition and is left out. Within a group the
  // selections keep their given order.
  std::map<std::string, std::vector<ExactSelection>, std::less<>> groups;
  for (const ExactSelection& s : selections)
    if (!s.conflict.path.empty()) groups[s.conflict.path.front()].push_back(s);
  return groups;
}

// A missing key reads as an empty list, so a definition that was added or deleted compares as a
// difference without a case of its own. The shared empty list lets the result be a reference.
const Definitions& filed_under(const DefinitionIndex& index, std::string_view key) {
  static const Definitions none;
  const auto it = index.definitions.find(key);
  return it == index.definitions.end() ? none : it->second;
}

// Number and order count as well: a key defined twice differs from the same key defined once.
bool same_definitions(const Definitions& a, const Definitions& b) {
  return std::ranges::equal(a, b, [](const AstStatement* x, const AstStatement* y) {
    return trivia::statements_equal(*x, *y);
  });
}

// A revision that lacks the key has an empty list, so a deletion makes the key changed.
bool unchanged(const Definitions& base, std::span<const DefinitionIndex> revisions, std::string_view key) {
  return std::ranges::all_of(revisions,
                             [&](const DefinitionIndex& r) { return same_definitions(filed_under(r, key), base); });
}

// A revision's comment-free file keeps only the definitions that read otherwise than the base's;
// its index files the others under the base's copies, which read the same and lower the same.
// N mods that each change one definition of a module would otherwise hold N whole copies of it
// for as long as the join runs.
struct RevisionDefinitions {
  // Must stay where it is once `index_with_base` has run, as the index points into it.
  FileStatements own;
  std::vector<std::string> like_base;  // the keys filed under the base's copies
};

// With `a`, `b`, `c` in the base and a revision that edits `b` and drops `c`, `like_base` is `a`
// and `own` holds the new `b`. `c` is in neither, and that absence is how the deletion shows
// later.
RevisionDefinitions revision_definitions(FileStatements comment_free_file, const DefinitionIndex& base_index) {
  RevisionDefinitions out{{comment_free_file.path, {}}, {}};
  {
    // This index points into `comment_free_file`, so its scope closes before the loop below moves
    // statements out. `like_base` is filled in the index's own order, and the binary search below
    // needs that to be sorted by key.
    const DefinitionIndex full = tree_kernel::index_definitions(comment_free_file);
    for (const auto& [key, definitions] : full.definitions)
      if (const auto base = base_index.definitions.find(key);
          base != base_index.definitions.end() && same_definitions(definitions, base->second))
        out.like_base.push_back(key);
  }
  // The test is by key, so several definitions of one key are kept or dropped together.
  for (AstStatement& statement : comment_free_file.statements)
    if (!statement.is_assignment() || !std::ranges::binary_search(out.like_base, statement.key(), std::less<>()))
      out.own.statements.push_back(std::move(statement));
  return out;
}

// The index of what a revision kept, with the base's copies filed in for the rest. Points into
// `revision.own`, which must not move afterwards.
DefinitionIndex index_with_base(const RevisionDefinitions& revision, const DefinitionIndex& base_index) {
  // `base_index` must be the one given to `revision_definitions`: each key in `like_base` was
  // found there, and the lookup below is dereferenced unchecked. The result also points into the
  // base's statements, which must live as long.
  DefinitionIndex index = tree_kernel::index_definitions(revision.own);
  for (const std::string& key : revision.like_base)
    index.definitions.insert_or_assign(key, base_index.definitions.find(key)->second);
  return index;
}

// Copies, because the base's statements go into two output lists and the indexes still point at
// them.
void append_copies(const Definitions& definitions, Statements& out) {
  for (const AstStatement* s : definitions) out.push_back(*s);
}

void append_moved(Statements&& from, Statements& out) {
  out.insert(out.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Stable, so several definitions of one key keep the order in which they were appended. Calls
// `key` on each statement, so the list must hold assignments alone.
void sort_by_key(Statements& statements) {
  std::ranges::stable_sort(statements, {}, [](const AstStatement& s) { return s.key(); });
}

// Takes the path and the statements out of `file` and leaves its trivia, which the callers move
// out beforehand.
FileStatements comment_free(trivia::FileWithTrivia& file) {
  return FileStatements{std::move(file.path), std::move(file.statements)};
}

using Selections = std::map<std::string, std::vector<ExactSelection>, std::less<>>;

// What the module's output takes of one definition's merge; the fact goes to the recorder as soon
// as the definition is merged, or stays here for the output's list when there is none.
struct MergedDefinition {
  // Goes to the output's `statements`, and `rendered` to its `alternate_statements`.
  Statements merged;
  Statements rendered;
  std::vector<kernel::conflict::BoundConflict> conflicts;
  std::optional<tree_kernel::TreeJoinFact> fact;
};
using DefinitionMerge = std::expected<MergedDefinition, kernel::tree::AstAdapterError>;

// One definition some revision changed, merged over every revision's copy of it.
DefinitionMerge merge_definition(std::size_t position, std::string_view key, const tree_kernel::TreeMergeRequest& request,
                                 const DefinitionIndex& base_index, std::span<const DefinitionIndex> revision_indexes,
                                 const policy::ContentFamilyMergePolicy& policy, const Selections& groups,
                                 const tree_kernel::FactRecorder* recorder) {
  // `position` is the place among the changed definitions, not among all keys. Runs on several
  // threads at once: the indexes, selections and policy are shared and read only, and the
  // partitions are local.
  const FileStatements base_partition = tree_kernel::definition_statements(base_index, key);
  std::vector<FileStatements> partitions;
  partitions.reserve(revision_indexes.size());
  for (const DefinitionIndex& index : revision_indexes)
    partitions.push_back(tree_kernel::definition_statements(index, key));
  // Pointers are taken once `partitions` is complete, since a growing vector could move its
  // elements.
  std::vector<const FileStatements*> partition_refs;
  for (const FileStatements& p : partitions) partition_refs.push_back(&p);
  const auto group = groups.find(key);
  // The span points into `groups`, which `merge_n_way` keeps until the merges are done. No group
  // means no selections, not an error.
  const std::span<const ExactSelection> chosen =
      group == groups.end() ? std::span<const ExactSelection>() : std::span<const ExactSelection>(group->second);
  const tree_kernel::PartitionKey partition = tree_kernel::PartitionKey::definition(std::string(key));
  auto result = merge::merge_file_partition(base_partition, partition_refs, policy.policies(), false, chosen,
                                            tree_kernel::known_matchings(request, partition));
  if (!result) return std::unexpected(std::move(result.error()));
  // These three parts are moved out before `join_fact` is handed the rest of the result; after
  // that call nothing more may be read from it.
  MergedDefinition out{std::move(result->merged.statements), std::move(result->rendered.statements),
                       std::move(result->driver.conflicts), std::nullopt};
  tree_kernel::TreeJoinFact fact = tree_kernel::join_fact(std::move(*result), partition);
  // Called from within the parallel work, so facts can reach the recorder out of key order;
  // `position` tells which definition each belongs to.
  if (recorder != nullptr) recorder->record(position, std::move(fact));
  else out.fact = std::move(fact);
  return out;
}

// The changed definitions, merged in parallel: each merge reads only its own definition's
// copies, and a playset where many mods change one module has one definition per mod to merge,
// each over every mod. A failure stops the definitions after it in key order, so the failure
// reported is the first in key order, whatever the number of threads.
std::vector<std::optional<DefinitionMerge>> merge_definitions(std::span<const std::string_view> changed,
                                                              const tree_kernel::TreeMergeRequest& request,
                                                              const DefinitionIndex& base_index,
                                                              std::span<const DefinitionIndex> revision_indexes,
                                                              const policy::ContentFamilyMergePolicy& policy,
                                                              const Selections& groups,
                                                              const tree_kernel::FactRecorder* recorder) {
  // Sized beforehand, so each task writes to its own slot and needs no lock. A slot left empty
  // belongs to a definition that was skipped after a failure.
  std::vector<std::optional<DefinitionMerge>> results(changed.size());
  util::parallel_until_first_failure(changed.size(), [&](std::size_t i) {
    results[i] = merge_definition(i, changed[i], request, base_index, revision_indexes, policy, groups, recorder);
    // False reports the failure that stops the definitions after this one.
    return results[i]->has_value();
  });
  return results;
}

}  // namespace

std::expected<TreeJoinOutput, std::string> DefinitionModuleJoin::merge_n_way(
    const tree_kernel::TreeMergeRequest& request, std::span<const FileStatements* const> revisions,
    const policy::ContentFamilyMergePolicy& policy, std::span<const ExactSelection> selections,
    const tree_kernel::FactRecorder* recorder) const {
  if (revisions.empty())
    return std::unexpected(fmt::format(
        kFailure, kernel::tree::AstAdapterError::invalid_tree("definition-module merge requires at least one revision")
                      .display()));
  const FileStatements base = tree_kernel::base_file(request);
  Counts counts;
  {
    // The views are needed only for the count, so the set goes at the end of this scope.
    std::set<std::string_view> keys;
    add_keys(base.statements, keys);
    counts.base_definitions = keys.size();
  }
  // A loose item has no key to file it under, so one in the base or in a revision sends the whole
  // file to a single merge.
  if (has_loose_item(base.statements) ||
      std::ranges::any_of(revisions, [](const FileStatements* r) { return has_loose_item(r->statements); }))
    return merge_whole_file(request, base, revisions, policy, selections, counts.base_definitions, recorder);

  // Definitions are compared and merged without their trivia, which is merged on its own further
  // down and then restored.
  trivia::FileWithTrivia base_attached = trivia::attach_file_trivia(base);
  const std::vector<trivia::TriviaRecord> base_trivia = std::move(base_attached.trivia);
  const FileStatements base_file = comment_free(base_attached);
  const DefinitionIndex base_index = tree_kernel::index_definitions(base_file);
  std::vector<RevisionDefinitions> revision_files;
  std::vector<std::vector<trivia::TriviaRecord>> revision_trivia;
  revision_files.reserve(revisions.size());
  for (const FileStatements* r : revisions) {
    trivia::FileWithTrivia attached = trivia::attach_file_trivia(*r);
    revision_trivia.push_back(std::move(attached.trivia));
    revision_files.push_back(revision_definitions(comment_free(attached), base_index));
  }
  std::vector<DefinitionIndex> revision_indexes;
  revision_indexes.reserve(revision_files.size());
  // A second loop, after `revision_files` is full: the indexes point into its elements, which must
  // not move from here on.
  for (const RevisionDefinitions& f : revision_files) revision_indexes.push_back(index_with_base(f, base_index));

  // The union of the keys, once each and in sorted order. The views point into the indexes, which
  // stay untouched until the end.
  std::set<std::string_view> keys;
  for (const auto& [key, statements] : base_index.definitions) keys.insert(key);
  for (const DefinitionIndex& index : revision_indexes)
    for (const auto& [key, statements] : index.definitions) keys.insert(key);
  counts.total = keys.size();
  const auto groups = selection_groups(selections);
  const Progress progress(counts.total);

  // Filled in the order of `keys`, which the loop that gathers the results relies on.
  std::vector<std::string_view> changed;
  for (std::string_view key : keys)
    if (!unchanged(filed_under(base_index, key), revision_indexes, key)) changed.push_back(key);
  auto merges = merge_definitions(changed, request, base_index, revision_indexes, policy, groups, recorder);

  TreeJoinOutput out;
  std::uint64_t done = 0;
  // Walks `changed` beside `keys`. With keys `a b c d` and changed `b d`, `a` and `c` are copied,
  // while `b` and `d` take merges 0 and 1. Once the cursor reaches the end, the size test keeps it
  // from reading past it.
  std::size_t next_changed = 0;
  for (std::string_view key : keys) {
    ++done;
    if (next_changed == changed.size() || changed[next_changed] != key) {
      // Unchanged means that the revisions agree with the base, so the base's copies serve both
      // lists.
      const Definitions& base_definitions = filed_under(base_index, key);
      append_copies(base_definitions, out.statements);
      append_copies(base_definitions, out.alternate_statements);
    } else {
      ++counts.active;
      // Merges after a failure are skipped, so the first failure is met before any skipped one.
      DefinitionMerge& result = *merges[next_changed++];
      if (!result) return std::unexpected(fmt::format(kFailure, result.error().display()));
      // The message gains the definition's key, since the output lists the conflicts of the whole
      // module together. A path that starts with the key is also what `selection_groups` files a
      // selection by.
      for (const kernel::conflict::BoundConflict& c : result->conflicts) {
        out.conflicts.push_back(c);
        out.conflicts.back().message = fmt::format("definition `{}`: {}", key, c.message);
        // A conflict over the whole partition is one over the definition, not the module file.
        if (out.conflicts.back().path.empty()) out.conflicts.back().path.emplace_back(key);
      }
      append_moved(std::move(result->merged), out.statements);
      append_moved(std::move(result->rendered), out.alternate_statements);
      // Set only when there is no recorder; the facts are then listed in key order.
      if (result->fact) out.facts.push_back(std::move(*result->fact));
      ++counts.structured;
    }
    progress.visited(request.path.as_str(), done, counts);
  }

  // Sorting comes before the trivia is restored, while both lists still hold nothing but keyed
  // definitions.
  sort_by_key(out.statements);
  sort_by_key(out.alternate_statements);
  // Merged once from the base and all revisions, then restored to both lists, so that they carry
  // the same trivia.
  std::vector<trivia::TriviaRecord> merged_trivia = trivia::merge_trivia(base_trivia, revision_trivia);
  for (Statements* list : {&out.statements, &out.alternate_statements}) {
    // `restore_file_trivia` works on a file, so the list is moved into one under the base's path
    // and back out afterwards.
    FileStatements file{base.path, std::move(*list)};
    trivia::restore_file_trivia(file, merged_trivia);
    *list = std::move(file.statements);
  }
  write_summary(request.path.as_str(), counts.base_definitions, counts.active, counts.copy_through, counts.structured);
  return out;
}

}  // namespace kelm::merge::structured::definition_module

#include "kelm/game/eu4/script/build_semantic_index.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <mutex>
#include <span>
#include <vector>

#include "kelm/game/eu4/base/builtin/builtin_catalog.h"
#include "kelm/game/eu4/script/index/province_group_names.h"
#include "kelm/game/eu4/script/index/scope_inference.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/eu4/script/reference/registered_contracts.h"
#include "kelm/game/eu4/script/walker/statement_walker.h"

namespace kelm::game::eu4::script {

namespace {

using model::semantic::SemanticIndex;
using model::semantic::SymbolDefinition;
using model::semantic::SymbolKind;

// Only scripted effects take parameters by contract; a contract the walker found stays.
void attach_param_contracts(SemanticIndex& index) {
  for (SymbolDefinition& def : index.symbol_definitions) {
    if (def.kind != SymbolKind::ScriptedEffect) {
      def.param_contract.reset();
    } else if (!def.param_contract) {
      def.param_contract = reference::registered_param_contract(def.name);
    }
  }
}

// Upper bounds of the three longest lists, counted on the trees: the walk records at most one
// scope per file and per block, one key usage per assignment and one scalar assignment per
// scalar one. Reserving them up front lets the joined lists grow in place instead of being
// moved to ever larger blocks, each move holding the list twice; the pages of a reserve that no
// record reaches are never touched, so an estimate that runs high costs no memory.
struct ListBounds {
  std::size_t scopes = 0;
  std::size_t key_usages = 0;
  std::size_t scalar_assignments = 0;
};

void count_statements(std::span<const parser::AstStatement> statements, ListBounds& bounds, std::size_t depth) {
  if (depth > walker::kMaxWalkDepth) return;
  for (const parser::AstStatement& statement : statements) {
    if (statement.is_comment()) continue;
    const parser::AstValue& value = statement.value();
    if (statement.is_assignment()) {
      ++bounds.key_usages;
      if (value.is_scalar()) ++bounds.scalar_assignments;
    }
    if (value.is_block()) {
      ++bounds.scopes;
      count_statements(value.items(), bounds, depth + 1);
    }
  }
}

void reserve_lists(std::span<const ParsedScriptFile> files, SemanticIndex& index) {
  const ListBounds bounds = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, files.size()), ListBounds{},
      [&](const tbb::blocked_range<std::size_t>& range, ListBounds bounds) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          ++bounds.scopes;  // the file's root
          count_statements(files[i].ast.statements, bounds, 0);
        }
        return bounds;
      },
      [](ListBounds a, const ListBounds& b) {
        a.scopes += b.scopes;
        a.key_usages += b.key_usages;
        a.scalar_assignments += b.scalar_assignments;
        return a;
      });
  index.scopes.reserve(bounds.scopes);
  index.key_usages.reserve(bounds.key_usages);
  index.scalar_assignments.reserve(bounds.scalar_assignments);
}

// Appends the indexes of walked files to one index in file order while later files are still
// being walked, so a file's records are held in its own index only until every earlier file is
// in: the joined lists never exist beside a full set of per-file copies.
class OrderedJoin {
 public:
  OrderedJoin(SemanticIndex& into, std::size_t files) : into_(into), parts_(files), ready_(files) {}

  void add(std::size_t i, SemanticIndex&& part) {
    parts_[i] = std::move(part);
    ready_[i].store(true);
    drain();
  }

  // Appends what is still waiting; called once every file is added.
  void finish() {
    const std::lock_guard lock(mutex_);
    append_ready();
  }

 private:
  // Whoever holds the lock appends every file that is ready in order; a thread that finds the
  // lock held leaves its file to the holder, who looks once more after letting go. A file that
  // slips between the two is appended by `finish`.
  void drain() {
    while (true) {
      std::unique_lock lock(mutex_, std::try_to_lock);
      if (!lock.owns_lock()) return;
      append_ready();
      const std::size_t next = next_;
      lock.unlock();
      if (next == parts_.size() || !ready_[next].load()) return;
    }
  }

  void append_ready() {
    for (; next_ < parts_.size() && ready_[next_].load(); ++next_) {
      into_.append(std::move(parts_[next_]));
      parts_[next_] = SemanticIndex{};
    }
  }

  SemanticIndex& into_;
  std::vector<SemanticIndex> parts_;
  std::vector<std::atomic<bool>> ready_;
  std::mutex mutex_;
  std::size_t next_ = 0;  // the first file not yet appended; guarded by `mutex_`
};

// Walks every file on the pool and joins the results in file order; `after_walk(i, part)` runs
// in the task of file i once it is walked, before its records are joined.
template <typename AfterWalk>
SemanticIndex build_from_files(std::span<const ParsedScriptFile> files, AfterWalk after_walk) {
  base::builtin::ensure_base_scopes();
  const walker::ProvinceGroupNames group_names = index::collect_province_group_names(files);
  const walker::SchemaQuery* schema = walker::embedded_schema_query();

  SemanticIndex index;
  reserve_lists(files, index);
  OrderedJoin join(index, files.size());
  // Every worker takes the next file in order, so the files walked but not yet joined are about
  // as many as there are workers (a split range would walk far ahead of the joined prefix).
  std::atomic<std::size_t> next{0};
  const auto workers = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
  tbb::parallel_for(std::size_t{0}, workers, [&](std::size_t) {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      SemanticIndex part = walker::index_script_file(files[i], group_names, schema);
      after_walk(i, part);
      join.add(i, std::move(part));
    }
  });
  join.finish();

  index::infer_definition_scopes(index);
  index::propagate_from_and_root(index);
  attach_param_contracts(index);
  return index;
}

}  // namespace

SemanticIndex build_semantic_index(std::span<const ParsedScriptFile> files) {
  return build_from_files(files, [](std::size_t, SemanticIndex&) {});
}

SemanticIndex build_semantic_index(std::vector<ParsedScriptFile>&& files) {
  std::vector<ParsedScriptFile> taken = std::move(files);
  return build_from_files(taken, [&](std::size_t i, SemanticIndex&) { taken[i] = ParsedScriptFile{}; });
}

SemanticIndex build_semantic_index_releasing_trees(std::span<ParsedScriptFile> files) {
  return build_from_files(files, [&](std::size_t i, SemanticIndex&) { files[i].ast = {}; });
}

SemanticIndex build_semantic_index_releasing_trees(std::span<ParsedScriptFile> files, const WalkedFileRecords& walked) {
  return build_from_files(files, [&](std::size_t i, SemanticIndex& part) {
    files[i].ast = {};
    walked(i, part);
  });
}

}  // namespace kelm::game::eu4::script

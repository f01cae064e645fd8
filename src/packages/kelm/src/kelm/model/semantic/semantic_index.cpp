/*
 * Joins per-file indexes into one and frees the storage of an index. Scope ids are positions, so
 * records placed behind others have their ids raised by the number of scopes in front of them.
 * `append` shifts one index in place and then moves its lists over on the calling thread;
 * `append_all` works out every part's offset first, then shifts and moves in parallel. The lists
 * are named one by one in `append`, `append_all` and `clear`, so a new list has to be added to all
 * three, with a shift if its records carry a scope id.
 */
#include "kelm/model/semantic/semantic_index.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <iterator>
#include <span>

namespace kelm::model::semantic {
namespace {

template <typename T>
void move_append(std::vector<T>& into, std::vector<T>& from) {
  // A list reserved ahead keeps its block; only one with no storage takes `from`'s.
  if (into.capacity() == 0) {
    into = std::move(from);
  } else {
    // No exact reserve here: joining thousands of files relies on the vector's geometric growth.
    into.insert(into.end(), std::make_move_iterator(from.begin()),
                std::make_move_iterator(from.end()));
  }
  // After the insert `from` still holds its moved-from records, so they are dropped here and both
  // branches leave it empty.
  from.clear();
}

template <typename T>
void shift_scope_ids(std::vector<T>& records, ScopeId by) {
  for (T& record : records) record.scope_id += by;
}

// Moves list `member` of every part to the end of `into`'s, shifting scope ids by the number of
// scopes before each part (`scope_offsets`, one per part) with `shift`. The list is sized once and
// the parts are moved into their places in parallel.
template <typename T, typename Shift>
void move_append_all(std::vector<T>& into, std::span<SemanticIndex> parts, std::vector<T> SemanticIndex::*member,
                     std::span<const ScopeId> scope_offsets, Shift shift) {
  // Position in `into` of each part's first record: with 10 records held and parts of 3, 0 and 4,
  // this becomes 10, 13, 13 and `total` ends at 17.
  std::vector<std::size_t> starts;
  starts.reserve(parts.size());
  std::size_t total = into.size();
  for (const SemanticIndex& part : parts) {
    starts.push_back(total);
    total += (part.*member).size();
  }
  // The resize must finish before the tasks start, because it may move the block they write into
  // through raw pointers. It default-constructs the new records, which are then overwritten by
  // move assignment.
  into.resize(total);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, parts.size()), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      std::vector<T>& from = parts[i].*member;
      T* out = into.data() + starts[i];
      for (T& record : from) {
        shift(record, scope_offsets[i]);
        *out++ = std::move(record);
      }
      // Swapping with an empty vector frees the part's block inside the task; `clear()` would keep
      // the capacity.
      std::vector<T>().swap(from);
    }
  });
}

// Below this many records a list is freed on the calling thread.
constexpr std::size_t kParallelRecords = 1 << 15;

template <typename T>
void release_list(std::vector<T>& list) {
  // At 32768 records or more the work is split, with a grain of 8192, so a range of that size or
  // less is not divided further.
  if (list.size() >= kParallelRecords) {
    // Each record left empty in its place frees what it owns; the vector then frees one block.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, list.size(), kParallelRecords / 4),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t i = range.begin(); i != range.end(); ++i) list[i] = T{};
                      });
  }
  std::vector<T>().swap(list);
}

// Id and parent move together, which keeps a parent smaller than its child: at offset 100, node 2
// with parent 0 becomes node 102 with parent 100. A root has no parent and stays a root.
void shift_node(ScopeNode& node, ScopeId by) {
  node.id += by;
  if (node.parent) *node.parent += by;
}

}  // namespace

void SemanticIndex::append_all(std::vector<SemanticIndex>& parts) {
  std::vector<ScopeId> offsets;
  offsets.reserve(parts.size());
  // Offsets start behind the scopes already held: with 5 held and parts of 3 and 4 scopes they are
  // 5 and 8. They are fixed before any list moves, since the tasks empty the parts' `scopes` while
  // other lists still need the counts.
  ScopeId next = scopes.size();
  for (const SemanticIndex& part : parts) {
    offsets.push_back(next);
    next += part.scopes.size();
  }
  const std::span<SemanticIndex> all(parts);
  // For lists whose records carry no scope id.
  const auto plain = [](auto&, ScopeId) {};
  const auto shifted = [](auto& record, ScopeId by) { record.scope_id += by; };
  // The lists are independent, and within a list every part has its own place.
  tbb::parallel_invoke(
      [&] { move_append_all(scopes, all, &SemanticIndex::scopes, offsets, shift_node); },
      [&] { move_append_all(key_usages, all, &SemanticIndex::key_usages, offsets, shifted); },
      [&] { move_append_all(scalar_assignments, all, &SemanticIndex::scalar_assignments, offsets, shifted); },
      [&] {
        // Lists sharing a task are joined one after another, each still filled in parallel over
        // its parts.
        move_append_all(symbol_definitions, all, &SemanticIndex::symbol_definitions, offsets, shifted);
        move_append_all(symbol_references, all, &SemanticIndex::symbol_references, offsets, shifted);
        move_append_all(alias_usages, all, &SemanticIndex::alias_usages, offsets, shifted);
      },
      [&] {
        move_append_all(documents, all, &SemanticIndex::documents, offsets, plain);
        move_append_all(localisation_definitions, all, &SemanticIndex::localisation_definitions, offsets, plain);
        move_append_all(localisation_duplicates, all, &SemanticIndex::localisation_duplicates, offsets, plain);
        move_append_all(ui_definitions, all, &SemanticIndex::ui_definitions, offsets, plain);
      },
      [&] {
        move_append_all(resource_references, all, &SemanticIndex::resource_references, offsets, plain);
        move_append_all(json_properties, all, &SemanticIndex::json_properties, offsets, plain);
        move_append_all(csv_rows, all, &SemanticIndex::csv_rows, offsets, plain);
        move_append_all(parse_issues, all, &SemanticIndex::parse_issues, offsets, plain);
      });
  parts.clear();
}

void SemanticIndex::append(SemanticIndex&& other) {
  // Taken before `scopes` grows below; read afterwards, it would count the other index's scopes
  // too.
  const ScopeId shift = scopes.size();
  // With no scopes held, the other index's ids already equal their final positions.
  if (shift != 0) {
    for (ScopeNode& node : other.scopes) {
      node.id += shift;
      if (node.parent) *node.parent += shift;
    }
    shift_scope_ids(other.symbol_definitions, shift);
    shift_scope_ids(other.symbol_references, shift);
    shift_scope_ids(other.alias_usages, shift);
    shift_scope_ids(other.key_usages, shift);
    shift_scope_ids(other.scalar_assignments, shift);
  }
  move_append(documents, other.documents);
  move_append(scopes, other.scopes);
  move_append(symbol_definitions, other.symbol_definitions);
  move_append(symbol_references, other.symbol_references);
  move_append(alias_usages, other.alias_usages);
  move_append(key_usages, other.key_usages);
  move_append(scalar_assignments, other.scalar_assignments);
  move_append(localisation_definitions, other.localisation_definitions);
  move_append(localisation_duplicates, other.localisation_duplicates);
  move_append(ui_definitions, other.ui_definitions);
  move_append(resource_references, other.resource_references);
  move_append(json_properties, other.json_properties);
  move_append(csv_rows, other.csv_rows);
  move_append(parse_issues, other.parse_issues);
}

// Gives up capacity as well as records, so a later `append` takes over the other index's blocks
// instead of copying into old ones.
void SemanticIndex::clear() {
  tbb::parallel_invoke([&] { release_list(scopes); }, [&] { release_list(key_usages); },
                       [&] { release_list(scalar_assignments); },
                       [&] {
                         release_list(symbol_definitions);
                         release_list(symbol_references);
                         release_list(alias_usages);
                       },
                       [&] {
                         release_list(documents);
                         release_list(localisation_definitions);
                         release_list(localisation_duplicates);
                         release_list(ui_definitions);
                       },
                       [&] {
                         release_list(resource_references);
                         release_list(json_properties);
                         release_list(csv_rows);
                         release_list(parse_issues);
                       });
}

}  // namespace kelm::model::semantic

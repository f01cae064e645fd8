/*
 * Finds where the result of each patch stands in the updated statement list and sorts the patches
 * by that position. Statements and patches are both turned into fingerprint texts, and equal texts
 * are matched through queues of positions. Fingerprints that the base already had are first struck
 * from the queues, so that a patch is matched to a new statement and not to an unchanged one.
 * Looking up a position consumes it, which makes the order of the lookups part of the result.
 */
#include "kelm/merge/address_patch/patch/target_position.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "kelm/game/eu4/script/canonical_encoding.h"

namespace kelm::merge::address_patch::patch {

namespace {

// The letter is the first byte of a fingerprint, so texts of different kinds cannot be equal and
// the kind can be read back from the text.
enum class FingerprintKind : char { ListOccurrence = 'L', Statement = 'S', Value = 'V', Key = 'K', Item = 'I' };

// The length prefix keeps neighbouring parts apart: without it "ab" then "c" would give the same
// text as "a" then "bc".
void append_part(std::string& out, std::string_view part) {
  const auto size = static_cast<std::uint32_t>(part.size());
  out.append(reinterpret_cast<const char*>(&size), sizeof size);
  out += part;
}

// The scope of a fingerprint: its path and key (an item's: its path and no key).
std::string fingerprint_scope(const PatchPath& path, std::string_view key, bool item) {
  std::string out;
  for (const std::string& segment : path) append_part(out, segment);
  // The marker separates an item from an assignment whose key is empty.
  out += item ? 'I' : 'A';
  append_part(out, key);
  return out;
}

std::string fingerprint(FingerprintKind kind, const std::string& scope, std::string_view digest = {},
                        std::uint64_t ordinal = 0) {
  std::string out(1, static_cast<char>(kind));
  out += scope;
  append_part(out, digest);
  // Only list occurrences carry the ordinal; statements of the other kinds with the same text
  // share one queue and are told apart by their order in it.
  if (kind == FingerprintKind::ListOccurrence) out.append(reinterpret_cast<const char*>(&ordinal), sizeof ordinal);
  return out;
}

struct FingerprintWalk {
  // Null means that no filter applies. The set is borrowed and must outlive the walk.
  const std::unordered_set<std::string>* wanted;
  FingerprintIndex index;
  std::unordered_map<std::string, std::uint64_t> occurrence_counts;
  std::size_t position = 0;
  PatchPath path;

  // Positions only grow during the walk, so each queue is in ascending order.
  void add(const std::string& print) { index.queues[print].push_back(position); }

  void walk(std::span<const AstStatement> statements) {
    for (const AstStatement& s : statements) {
      if (s.is_comment()) continue;
      const std::string scope = fingerprint_scope(path, s.key(), s.is_item());
      if (!wanted || wanted->contains(scope)) record(s, scope);
      // Statements outside the filter are counted too, so a position does not depend on which
      // scopes were asked for.
      ++position;
      if (s.is_assignment() && s.value().is_block()) {
        path.emplace_back(s.key());
        walk(s.value().items());
        path.pop_back();
      }
    }
  }

  void record(const AstStatement& s, const std::string& scope) {
    const std::string digest = value_digest(s.value());
    if (s.is_item()) {
      add(fingerprint(FingerprintKind::Item, scope, digest));
      return;
    }
    // The fingerprint with ordinal 0 doubles as the counter's key. With the same key and value
    // twice at one path, the first gets ordinal 0 and the second ordinal 1.
    std::string occurrence = fingerprint(FingerprintKind::ListOccurrence, scope, digest);
    add(fingerprint(FingerprintKind::ListOccurrence, scope, digest, occurrence_counts[occurrence]++));
    add(fingerprint(FingerprintKind::Statement, scope, statement_digest(s)));
    add(fingerprint(FingerprintKind::Value, scope, digest));
    add(fingerprint(FingerprintKind::Key, scope));
  }
};

// Must build its texts exactly as the walk's recording does, kind by kind, or the lookup finds
// nothing.
struct LookupFingerprint {
  std::optional<std::string> operator()(const SetValue& p) const {
    return fingerprint(FingerprintKind::Value, fingerprint_scope(p.path, p.key, false), value_digest(p.new_value));
  }
  std::optional<std::string> operator()(const InsertNode& p) const {
    return fingerprint(FingerprintKind::Statement, fingerprint_scope(p.path, p.key, false),
                       statement_digest(p.statement));
  }
  std::optional<std::string> operator()(const AppendListItem& p) const {
    return fingerprint(FingerprintKind::ListOccurrence, fingerprint_scope(p.path, p.key, false),
                       value_digest(p.value), p.target_occurrence.identity_ordinal);
  }
  std::optional<std::string> operator()(const ReplaceBlock& p) const {
    return fingerprint(FingerprintKind::Statement, fingerprint_scope(p.path, p.key, false),
                       statement_digest(p.new_statement));
  }
  std::optional<std::string> operator()(const AppendBlockItem& p) const {
    return fingerprint(FingerprintKind::Item, fingerprint_scope(p.path, {}, true), value_digest(p.value));
  }
  // The old key is gone from the updated list, so a rename is looked for under its new key,
  // whatever the value there.
  std::optional<std::string> operator()(const Rename& p) const {
    return fingerprint(FingerprintKind::Key, fingerprint_scope(p.path, p.new_key, false));
  }
  // Takes the three removal kinds, which leave nothing behind to look for.
  template <typename Removal>
  std::optional<std::string> operator()(const Removal&) const {
    return std::nullopt;
  }
};

// The scopes some patch of the list looks up: only their statements need digests.
std::unordered_set<std::string> looked_up_scopes(const std::vector<ClausewitzPatch>& patches) {
  std::unordered_set<std::string> scopes;
  for (const ClausewitzPatch& patch : patches) {
    if (const auto* item = std::get_if<AppendBlockItem>(&patch)) {
      scopes.insert(fingerprint_scope(item->path, {}, true));
    } else if (const auto* rename = std::get_if<Rename>(&patch)) {
      scopes.insert(fingerprint_scope(rename->path, rename->new_key, false));
    } else if (!std::holds_alternative<RemoveNode>(patch) && !std::holds_alternative<RemoveListItem>(patch) &&
               !std::holds_alternative<RemoveBlockItem>(patch)) {
      std::visit(
          [&](const auto& p) {
            if constexpr (requires { p.key; }) scopes.insert(fingerprint_scope(p.path, p.key, false));
          },
          patch);
    }
  }
  return scopes;
}

}  // namespace

FingerprintIndex index_statement_fingerprints(std::span<const AstStatement> statements,
                                              const std::unordered_set<std::string>* wanted) {
  FingerprintWalk walk{wanted, {}, {}, 0, {}};
  walk.walk(statements);
  return std::move(walk.index);
}

std::optional<std::size_t> patch_target_position(const ClausewitzPatch& patch, FingerprintIndex& index) {
  const std::optional<std::string> print = std::visit(LookupFingerprint{}, patch);
  if (!print) return std::nullopt;
  const auto queue = index.queues.find(*print);
  if (queue == index.queues.end() || queue->second.empty()) return std::nullopt;
  // The front is the earliest position not yet taken, so two patches with the same fingerprint
  // receive successive positions.
  const std::size_t position = queue->second.front();
  queue->second.pop_front();
  return position;
}

void order_patches_by_target_position(std::vector<ClausewitzPatch>& patches, std::span<const AstStatement> base,
                                      std::span<const AstStatement> updated) {
  if (patches.size() < 2) return;
  const std::unordered_set<std::string> scopes = looked_up_scopes(patches);
  FingerprintIndex index = index_statement_fingerprints(updated, &scopes);
  const FingerprintIndex base_index = index_statement_fingerprints(base, &scopes);
  for (const auto& [print, queue] : base_index.queues) {
    // List occurrences already carry their ordinal, so a further copy has a text of its own and
    // nothing needs to be struck.
    if (print.front() == static_cast<char>(FingerprintKind::ListOccurrence)) continue;
    const auto found = index.queues.find(print);
    if (found == index.queues.end()) continue;
    std::deque<std::size_t>& fresh = found->second;
    // Drops as many leading positions as the base has copies. With two copies in the base and
    // positions 4, 9 and 15 in the updated list, 15 remains. The minimum covers a base that has
    // more copies than the updated list.
    fresh.erase(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(std::min(queue.size(), fresh.size())));
  }
  struct Ranked {
    std::optional<std::size_t> position;
    std::size_t sequence;
  };
  std::vector<Ranked> ranks;
  ranks.reserve(patches.size());
  // Positions are handed out in the order of the list, before any sorting.
  for (std::size_t i = 0; i < patches.size(); ++i) ranks.push_back({patch_target_position(patches[i], index), i});
  std::ranges::stable_sort(ranks, [](const Ranked& a, const Ranked& b) {
    // Patches without a position go ahead of those with one; the original sequence settles
    // whatever is left equal.
    if (a.position.has_value() != b.position.has_value()) return !a.position.has_value();
    if (a.position && *a.position != *b.position) return *a.position < *b.position;
    return a.sequence < b.sequence;
  });
  std::vector<ClausewitzPatch> ordered;
  ordered.reserve(patches.size());
  // Each sequence number occurs once in the ranks, so no patch is moved from twice.
  for (const Ranked& rank : ranks) ordered.push_back(std::move(patches[rank.sequence]));
  patches = std::move(ordered);
}

}  // namespace kelm::merge::address_patch::patch

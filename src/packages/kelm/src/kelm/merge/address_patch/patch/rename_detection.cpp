/*
 * Pairs removals with insertions at the same path and rewrites the patch list so that each pair
 * becomes a rename. Candidates are held as indices into the list, and a shared set of consumed
 * flags keeps a patch from being used in two pairs. Within a path the exact pass has to run before
 * the similarity pass, so that an identical statement is not lost to one that is merely alike. The
 * rewrite comes last because it moves the patches out of the list that the indices refer to.
 */
#include "kelm/merge/address_patch/patch/rename_detection.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include "kelm/merge/address_patch/patch/loose_value_classes.h"
#include "kelm/game/eu4/script/value_comparison.h"

namespace kelm::merge::address_patch::patch {

namespace {

struct RenameRecord {
  PatchPath path;
  std::string old_key;
  std::string new_key;
  // The old and new statement for a ReplaceBlock; empty when the Rename alone describes the
  // change.
  std::optional<std::pair<AstStatement, AstStatement>> pair;
};

struct Candidates {
  std::vector<std::size_t> removals;
  std::vector<std::size_t> insertions;
};

// Both accessors throw if the patch is of another kind, so they take only indices from the
// matching candidate list.
const AstStatement& removed_of(const ClausewitzPatch& p) { return std::get<RemoveNode>(p).removed; }
const AstStatement& inserted_of(const ClausewitzPatch& p) { return std::get<InsertNode>(p).statement; }

AstStatement with_key(const AstStatement& s, std::string_view key) {
  return AstStatement::assignment(key, s.key_span(), s.value(), s.span());
}

class RenameFinder {
 public:
  RenameFinder(const std::vector<ClausewitzPatch>& patches, const MergeKeySource& source, const MergeKeySource& nested)
      : patches_(patches), source_(source), nested_(nested), deeper_(next_key_source(nested)),
        consumed_(patches.size(), false) {}

  void exact_pass(const PatchPath& path, const Candidates& c) {
    // Insertions bucketed by value; within a bucket in list order.
    LooseValueClasses classes;
    std::vector<std::vector<std::size_t>> by_class;
    for (std::size_t ins : c.insertions) {
      const std::uint32_t id = classes.class_of(inserted_of(patches_[ins]).value());
      // Class ids count up from 0, so an id equal to the size is a class met for the first time
      // and gets its own bucket.
      if (id == by_class.size()) by_class.emplace_back();
      by_class[id].push_back(ins);
    }
    for (std::size_t rem : c.removals) {
      const AstStatement& removed = removed_of(patches_[rem]);
      // This lookup adds no class: a removed value that no insertion has cannot be an exact
      // rename.
      const auto id = classes.find(removed.value());
      if (!id) continue;
      for (std::size_t ins : by_class[*id]) {
        // Under one key this would be a change in place, not a rename.
        if (consumed_[ins] || key_of(ins) == key_of(rem)) continue;
        // The content is the same, so a ReplaceBlock is needed only where the Rename cannot write
        // the key itself.
        record(path, rem, ins, derives_keys(path));
        break;
      }
    }
  }

  void similarity_pass(const PatchPath& path, const Candidates& c) {
    std::vector<std::size_t> removals;
    std::vector<std::size_t> insertions;
    for (std::size_t r : c.removals)
      if (!consumed_[r]) removals.push_back(r);
    for (std::size_t i : c.insertions)
      if (!consumed_[i]) insertions.push_back(i);
    // The limit applies to what the exact pass left over: 500 removals and 500 insertions make
    // 250,000 pairs and are still scored, 501 and 500 are not.
    if (removals.empty() || insertions.empty() || removals.size() * insertions.size() > kMaxSimilarityPairs) return;
    // Leaves are flattened once for each statement, so the pair loop below only compares them.
    std::vector<std::vector<ValueLeaf>> removal_leaves(removals.size());
    std::vector<std::vector<ValueLeaf>> insertion_leaves(insertions.size());
    for (std::size_t k = 0; k < removals.size(); ++k)
      flatten_value_leaves(removed_of(patches_[removals[k]]).value(), "", removal_leaves[k]);
    for (std::size_t k = 0; k < insertions.size(); ++k)
      flatten_value_leaves(inserted_of(patches_[insertions[k]]).value(), "", insertion_leaves[k]);
    std::vector<std::tuple<std::size_t, float, std::size_t>> scored;
    for (std::size_t r = 0; r < removals.size(); ++r)
      for (std::size_t i = 0; i < insertions.size(); ++i) {
        if (key_of(removals[r]) == key_of(insertions[i])) continue;
        const std::optional<float> score = leaves_similarity(removal_leaves[r], insertion_leaves[i]);
        if (score && *score >= kRenameSimilarity) scored.emplace_back(removals[r], *score, insertions[i]);
      }
    // Best score first, then the earlier removal, then the earlier insertion, which makes the
    // outcome independent of how equal scores happened to be listed.
    std::ranges::stable_sort(scored, [](const auto& a, const auto& b) {
      if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) > std::get<1>(b);
      if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) < std::get<0>(b);
      return std::get<2>(a) < std::get<2>(b);
    });
    // Greedy choice: if removal 3 scores 0.9 with insertion 7 and removal 4 scores 0.85 with it, 3
    // takes 7, and 4 can still pair with a lower-scored insertion that is free.
    for (const auto& [rem, score, ins] : scored)
      if (!consumed_[rem] && !consumed_[ins]) record(path, rem, ins, true);
  }

  bool found_any() const { return !records_.empty(); }

  std::vector<ClausewitzPatch> rewritten(std::vector<ClausewitzPatch>& patches) {
    std::vector<ClausewitzPatch> out;
    for (std::size_t k = 0; k < patches.size(); ++k)
      if (!consumed_[k]) out.push_back(std::move(patches[k]));
    for (RenameRecord& r : records_) {
      // The Rename goes before its ReplaceBlock, which is addressed by the new key. The path is
      // copied here because the ReplaceBlock takes it by move afterwards.
      out.push_back(Rename{r.path, r.old_key, r.new_key});
      if (r.pair)
        out.push_back(ReplaceBlock{std::move(r.path), std::move(r.new_key), std::move(r.pair->first),
                                   std::move(r.pair->second)});
    }
    return out;
  }

 private:
  const std::string& key_of(std::size_t k) const {
    return std::holds_alternative<RemoveNode>(patches_[k]) ? std::get<RemoveNode>(patches_[k]).key
                                                           : std::get<InsertNode>(patches_[k]).key;
  }

  void record(const PatchPath& path, std::size_t rem, std::size_t ins, bool with_pair) {
    consumed_[rem] = consumed_[ins] = true;
    RenameRecord r{path, key_of(rem), key_of(ins), std::nullopt};
    if (with_pair) {
      // Elsewhere the old statement is re-keyed, so that both sides of the ReplaceBlock carry the
      // new key and show only the change of content.
      const AstStatement& removed = removed_of(patches_[rem]);
      // Where keys are derived, the statement's own key is not the merge key: it stays as written.
      AstStatement old_under_new = derives_keys(path) ? removed : with_key(removed, r.new_key);
      r.pair.emplace(std::move(old_under_new), inserted_of(patches_[ins]));
    }
    records_.push_back(std::move(r));
  }

  // The rule application keys the level at `path` by: the file's at the top, the nested one in
  // top-level blocks, the one after it further down.
  bool derives_keys(const PatchPath& path) const {
    const MergeKeySource& level = path.empty() ? source_ : path.size() == 1 ? nested_ : deeper_;
    return level_derives_keys(level, path);
  }

  const std::vector<ClausewitzPatch>& patches_;
  const MergeKeySource& source_;
  const MergeKeySource& nested_;
  const MergeKeySource deeper_;
  std::vector<bool> consumed_;
  std::vector<RenameRecord> records_;
};

}  // namespace

void detect_renames(std::vector<ClausewitzPatch>& patches, const MergeKeySource& source, const MergeKeySource& nested) {
  std::map<PatchPath, Candidates> by_path;
  for (std::size_t k = 0; k < patches.size(); ++k) {
    // Only assignments can be renamed, so other statements do not become candidates.
    if (const auto* r = std::get_if<RemoveNode>(&patches[k]); r && r->removed.is_assignment())
      by_path[r->path].removals.push_back(k);
    if (const auto* i = std::get_if<InsertNode>(&patches[k]); i && i->statement.is_assignment())
      by_path[i->path].insertions.push_back(k);
  }
  RenameFinder finder(patches, source, nested);
  for (const auto& [path, candidates] : by_path)
    if (!candidates.removals.empty() && !candidates.insertions.empty()) finder.exact_pass(path, candidates);
  for (const auto& [path, candidates] : by_path)
    if (!candidates.removals.empty() && !candidates.insertions.empty()) finder.similarity_pass(path, candidates);
  if (finder.found_any()) patches = finder.rewritten(patches);
}

}  // namespace kelm::merge::address_patch::patch

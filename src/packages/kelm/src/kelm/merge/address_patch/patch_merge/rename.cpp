/*
 * Lets mods that rename the same key work together. `collect_agreed_renames` builds a table from
 * the renames without disagreement, `rewrite_patch_with_renames` carries other patches over to the
 * new names, and `check_conflicting_renames` gives the verdict where renames meet at one address.
 */
#include "kelm/merge/address_patch/patch_merge/rename.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "kelm/util/assert.h"

namespace kelm::merge::address_patch::patch_merge {
namespace {

using patch::ClausewitzPatch;
using patch::PatchAddress;
using patch::PatchPath;

// The key a rename may rewrite; none for block items and renames.
std::string* rewritable_key(ClausewitzPatch& patch) {
  // The test is for a member called `key`, so a patch kind with such a field is rewritten without
  // being listed here.
  return std::visit(
      [](auto& p) -> std::string* {
        if constexpr (requires { p.key; })
          return &p.key;
        else
          return nullptr;
      },
      patch);
}

PatchPath& path_of(ClausewitzPatch& patch) {
  return std::visit([](auto& p) -> PatchPath& { return p.path; }, patch);
}

// Replaces the first segment whose (segments before it, segment) is renamed; false when none is.
bool rename_one_segment(PatchPath& path, const RenameTable& renames) {
  // The probe pairs each segment with the segments before it: {a, b, c} is looked up as a at the
  // top, b under {a} and c under {a, b}. It stops after one replacement, because the later
  // prefixes must then be built from the changed path.
  PatchAddress probe;
  for (std::size_t i = 0; i < path.size(); ++i) {
    probe.path.assign(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i));
    probe.key = path[i];
    const auto found = renames.find(probe);
    if (found == renames.end()) continue;
    path[i] = found->second;
    return true;
  }
  return false;
}

}  // namespace

RenameTable collect_agreed_renames(const std::vector<SiblingPatchSet>& sets) {
  // The first new key seen, and whether every later one matched it.
  std::unordered_map<PatchAddress, std::pair<std::string, bool>, patch::PatchAddressHash> proposals;
  for (const SiblingPatchSet& set : sets)
    for (const ClausewitzPatch& p : set.patches) {
      const auto* rename = std::get_if<patch::Rename>(&p);
      if (rename == nullptr) continue;
      const auto [slot, inserted] =
          proposals.try_emplace(PatchAddress{rename->path, rename->old_key}, rename->new_key, true);
      // A disagreement is final: after a → x and a → y, another a → x does not bring the rename
      // back into the table.
      if (!inserted && slot->second.first != rename->new_key) slot->second.second = false;
    }
  RenameTable table;
  for (auto& [address, proposal] : proposals)
    if (proposal.second) table.emplace(address, std::move(proposal.first));
  return table;
}

ClausewitzPatch rewrite_patch_with_renames(ClausewitzPatch patch, const RenameTable& renames) {
  if (renames.empty() || std::holds_alternative<patch::Rename>(patch)) return patch;
  PatchPath& path = path_of(patch);
  std::set<PatchPath> seen;
  // Each replacement restarts the search, so chains are followed: with a → b and b → c at the top
  // level, {a} ends as {c}. With a → b and b → a the path returns to {a}, which `seen` already
  // holds, and the loop would otherwise never end.
  while (true) {
    if (!seen.insert(path).second) return patch;
    if (!rename_one_segment(path, renames)) break;
  }
  if (std::string* key = rewritable_key(patch)) {
    // The key is looked up under the rewritten path and replaced at most once, so a chain of key
    // renames is not followed.
    const auto found = renames.find(PatchAddress{path, *key});
    if (found != renames.end()) *key = found->second;
  }
  return patch;
}

AddressResolution check_conflicting_renames(const PatchAddress& address,
                                            const std::vector<PatchContribution>& contributions,
                                            SiblingMergeStats& stats) {
  KELM_ASSERT(!contributions.empty(), "a rename address has contributions");
  std::vector<std::string> new_keys;
  for (const PatchContribution& c : contributions) {
    const auto* rename = std::get_if<patch::Rename>(&c.patch);
    KELM_ASSERT(rename != nullptr, "only renames reach the rename check");
    new_keys.push_back(rename->new_key);
  }
  if (std::ranges::all_of(new_keys, [&](const std::string& k) { return k == new_keys.front(); })) {
    ++stats.identical;
    return resolution::Patch{contributions.front().patch};
  }
  ++stats.conflicts;
  return resolution::Conflict{address.path, address.key, contributions,
                              fmt::format("conflicting renames for same key: {}", fmt::join(new_keys, " vs "))};
}

}  // namespace kelm::merge::address_patch::patch_merge

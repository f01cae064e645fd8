/*
 * Times sibling merges over a whole game and mod set. run_sibling_merges takes the shared files
 * from sibling_files, parses a batch of them in parallel with parse_script, merges that batch in
 * parallel with merge_siblings, then sums the results on the calling thread. The relative path
 * runs through all of it: it groups the copies, guides the parser, selects the merge policies and
 * names the slowest file. Parallel workers write only to the slot of their own index, so no lock
 * is needed.
 */
#pragma once
// The sibling half of the address-patch benchmark: every file that two or more of the mods share
// is merged as siblings. Each mod's patches against the game's file (no statements where the game
// has none) are merged in argument order without a handler, and the resolved patches applied.
// Parsing is untimed; files go in batches so that only one batch of trees is held at a time.

#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/merge/address_patch/patch/patch_compute.h"
#include "kelm/merge/address_patch/patch_apply.h"
#include "kelm/merge/address_patch/patch_merge/sibling_merge.h"
#include "script_files.h"

namespace kelm::bench {

struct SiblingFile {
  std::string relative;
  std::filesystem::path base;  // empty when the game has no such file
  std::vector<std::filesystem::path> mods;
};

// The counts and the time stay zero for a file whose merge gives no outcome.
struct SiblingResult {
  std::uint64_t groups = 0, resolved = 0, conflicts = 0, policy_resolved = 0;
  double seconds = 0;  // one file's merge, or the batches' wall time in the total
};

// The files two or more mods share, with the game's copy where there is one.
inline std::vector<SiblingFile> sibling_files(const std::filesystem::path& game,
                                              const std::vector<std::filesystem::path>& mods) {
  const std::vector<std::string> game_files = list_script_files(game);
  // An ordered map, so files come out in path order and the batches are the same from run to run.
  std::map<std::string, std::vector<std::filesystem::path>> by_file;
  // The outer loop follows the argument order, so each copies vector does too, and merge_siblings
  // takes its mod order from that.
  for (const std::filesystem::path& mod : mods)
    for (const std::string& relative : list_script_files(mod)) by_file[relative].push_back(mod / relative);
  std::vector<SiblingFile> out;
  for (auto& [relative, copies] : by_file) {
    // With mods A, B and C, a file in A and C is kept with two copies, while one found only in B
    // is dropped.
    if (copies.size() < 2) continue;
    // binary_search needs game_files in ascending order, so this test depends on the order
    // list_script_files returns.
    const bool in_game = std::binary_search(game_files.begin(), game_files.end(), relative);
    out.push_back({relative, in_game ? game / relative : std::filesystem::path(), std::move(copies)});
  }
  return out;
}

inline game::eu4::script::parser::AstFile parse_script(const std::string& relative, const std::filesystem::path& path) {
  // An absent game file becomes an AstFile without statements, so the mods' patches are computed
  // against nothing.
  if (path.empty()) return {};
  const std::string bytes = read_bytes(path);
  // The decoded text is a temporary that lives until the end of this expression, long enough for
  // the parser to read its view.
  return game::eu4::script::parse_cache::parse_clausewitz_for_path(
             relative, game::eu4::text::decode_paradox_bytes(bytes).view())
      .first;
}

inline SiblingResult merge_siblings(const std::string& relative, const game::eu4::script::parser::AstFile& base,
                                    const std::vector<game::eu4::script::parser::AstFile>& mods) {
  namespace ap = merge::address_patch;
  const auto path = model::game_path::GamePath::parse(relative);
  // A path that does not parse and a path no family claims both end as null here, and both get
  // default policies.
  const auto* family = path ? game::eu4::content::families::eu4().family_for_path(*path) : nullptr;
  const game::eu4::content::MergePolicies policies = family ? family->merge_policies
                                                             : game::eu4::content::MergePolicies{};
  // The clock starts after the policy lookup and stops after the patches are applied, so
  // computing, merging and applying are all timed.
  const auto start = std::chrono::steady_clock::now();
  std::vector<ap::patch_merge::SiblingPatchSet> sets;
  for (std::size_t i = 0; i < mods.size(); ++i)
    sets.push_back({"mod" + std::to_string(i), i,
                    ap::patch::compute_mod_patches(base.statements, mods[i].statements, policies.merge_key_source,
                                                   policies.nested_merge_key_source)});
  const auto outcome = ap::patch_merge::merge_sibling_patches(std::move(sets), policies);
  SiblingResult r;
  if (outcome) {
    std::vector<ap::patch::ClausewitzPatch> patches;
    for (const auto& resolved : outcome->resolved)
      std::visit(
          [&](const auto& o) {
            // Resolved groups come in several types; those without a patch member add nothing to
            // apply, though they still count as resolved below.
            if constexpr (requires { o.patch; }) patches.push_back(o.patch);
          },
          resolved);
    const auto applied = ap::apply_patches(base.statements, patches, policies.merge_key_source);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Five resolved and two unresolved groups make seven groups.
    r.groups = outcome->resolved.size() + outcome->unresolved.size();
    r.resolved = outcome->resolved.size();
    r.conflicts = outcome->stats.conflicts;
    r.policy_resolved = outcome->stats.policy_resolved;
    (void)applied;
  }
  return r;
}

// Prints the slowest file and the line
//   siblings files=N groups=G resolved=R conflicts=C policy_resolved=P seconds=S
inline void run_sibling_merges(const std::filesystem::path& game, const std::vector<std::filesystem::path>& mods) {
  constexpr std::size_t kSiblingBatch = 32;
  const std::vector<SiblingFile> files = sibling_files(game, mods);
  SiblingResult total;
  std::string slowest;
  double slowest_seconds = 0;
  // With 70 files the batches are 0 to 32, 32 to 64 and 64 to 70; parsed is destroyed at the end
  // of each pass, which frees that batch's trees.
  for (std::size_t begin = 0; begin < files.size(); begin += kSiblingBatch) {
    const std::size_t end = std::min(files.size(), begin + kSiblingBatch);
    std::vector<std::pair<game::eu4::script::parser::AstFile, std::vector<game::eu4::script::parser::AstFile>>> parsed(
        end - begin);
    // Here i indexes files, so the slot is i - begin: file 65 of the batch starting at 64 goes to
    // slot 1. The merge loop below counts from zero and adds begin instead.
    tbb::parallel_for(begin, end, [&](std::size_t i) {
      auto& [base, copies] = parsed[i - begin];
      base = parse_script(files[i].relative, files[i].base);
      for (const auto& mod : files[i].mods) copies.push_back(parse_script(files[i].relative, mod));
    });
    std::vector<SiblingResult> per_file(parsed.size());
    const auto wall = std::chrono::steady_clock::now();
    tbb::parallel_for(std::size_t{0}, parsed.size(), [&](std::size_t i) {
      per_file[i] = merge_siblings(files[begin + i].relative, parsed[i].first, parsed[i].second);
    });
    // The total takes the wall time of the parallel loop, not the sum of the per-file times, which
    // overlap when files merge at once.
    total.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    for (std::size_t i = 0; i < per_file.size(); ++i) {
      total.groups += per_file[i].groups;
      total.resolved += per_file[i].resolved;
      total.conflicts += per_file[i].conflicts;
      total.policy_resolved += per_file[i].policy_resolved;
      // The strict comparison keeps the earlier file on a tie, and leaves the name empty when no
      // file took measurable time.
      if (per_file[i].seconds > slowest_seconds) {
        slowest_seconds = per_file[i].seconds;
        slowest = files[begin + i].relative;
      }
    }
  }
  std::printf("siblings slowest=%s seconds=%.4f\n", slowest.c_str(), slowest_seconds);
  std::printf("siblings files=%zu groups=%llu resolved=%llu conflicts=%llu policy_resolved=%llu seconds=%.4f\n",
              files.size(), static_cast<unsigned long long>(total.groups),
              static_cast<unsigned long long>(total.resolved), static_cast<unsigned long long>(total.conflicts),
              static_cast<unsigned long long>(total.policy_resolved), total.seconds);
}

}  // namespace kelm::bench

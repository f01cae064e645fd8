// Tree matching on the real inputs under $KELM_REALDATA (skipped when unset): every base-game
// script file against itself, and against each mod's version of it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/merge/kernel/delta/revision_delta.h"
#include "kelm/merge/kernel/matching/match_trees.h"
#include "kelm/merge/kernel/tree/lowering.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"
#include "../../../../../../../bench/support/script_files.h"

namespace kelm::merge::kernel::matching {
namespace {

namespace fs = std::filesystem;
using tree::NormalizedTree;

// An unset variable and a missing directory give the same empty result, so callers can skip one
// data set without failing.
std::optional<fs::path> realdata(const char* name) {
  const char* root = std::getenv("KELM_REALDATA");
  if (root == nullptr || !fs::is_directory(fs::path(root) / name)) return std::nullopt;
  return fs::path(root) / name;
}

// The extension is lowercased first, so a file ending in .TXT is kept as well.
bool merged_kind(const std::string& relative) {
  const std::string ext = util::ascii_lowercase(fs::path(relative).extension().string());
  return ext == ".txt" || ext == ".gui" || ext == ".gfx";
}

// The bytes are decoded, parsed and normalized in that order. The relative path selects both the
// parse and the merge policies, so it must be relative to the data set's root and not the full
// path. A file that can't be normalized gives nullopt, and the callers pass over it.
std::optional<NormalizedTree> lower_file(const fs::path& path, const std::string& relative) {
  const std::string bytes = bench::read_bytes(path);
  const auto text = game::eu4::text::decode_paradox_bytes(bytes);
  const auto parsed = game::eu4::script::parse_cache::parse_clausewitz_for_path(relative, text.view());
  const structured::policy::ContentFamilyMergePolicy policy(structured::policy::family_merge_policies(relative));
  auto tree = tree::normalize_file_tree(parsed.first, policy);
  if (!tree) return std::nullopt;
  return std::move(*tree);
}

// A node without a semantic key counts as not parent scoped.
bool parent_scoped(const NormalizedTree& t, NodeId n) {
  const auto key = t.semantic_key(n);
  return key && key->scope == tree::SemanticKeyScope::Parent;
}

// A self-match must be the identity: each node paired with itself as Identical, nothing ambiguous,
// and a revision delta without edits or successors.
TEST(MatchingRealInputs, BaseFilesMatchThemselvesWhole) {
  const auto base = realdata("eu4-vanilla-1.36");
  if (!base) GTEST_SKIP() << "KELM_REALDATA/eu4-vanilla-1.36 not present";
  std::size_t files = 0;
  for (const std::string& relative : bench::list_script_files(*base)) {
    if (!merged_kind(relative)) continue;
    const auto t = lower_file(*base / relative, relative);
    if (!t) continue;
    ++files;
    const Matching m = match_trees(kDefaultMatchOptions, *t, *t);
    // Checked before the pairs are visited, since the loop below sees only nodes that were paired
    // and would not notice one left out.
    ASSERT_EQ(m.size(), t->size()) << relative;
    m.for_each_pair([&](const MatchPair& p) {
      EXPECT_EQ(p.left, p.right) << relative;
      EXPECT_EQ(p.kind, MatchKind::Identical) << relative;
    });
    EXPECT_TRUE(m.ambiguities.records.empty()) << relative;
    const auto d = delta::compute_revision_delta(*t, 1, *t, m);
    EXPECT_TRUE(d.edits.empty()) << relative;
    EXPECT_TRUE(d.successors.empty()) << relative;
  }
  // Files that fail to lower are skipped silently, so this floor keeps the test from passing on an
  // almost empty run.
  EXPECT_GT(files, 1000u);
}

TEST(MatchingRealInputs, BaseAgainstEachModIsOneToOneAndCompatible) {
  const auto base = realdata("eu4-vanilla-1.36");
  if (!base) GTEST_SKIP() << "KELM_REALDATA/eu4-vanilla-1.36 not present";
  const auto base_files = bench::list_script_files(*base);
  for (const char* name : {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes", "missions-expanded-vu",
                           "vu-1.37-martyrdom"}) {
    const auto mod = realdata(name);
    // Each mod is optional by itself; a missing one doesn't skip the rest.
    if (!mod) continue;
    std::size_t shared = 0;
    for (const std::string& relative : bench::list_script_files(*mod)) {
      // The binary search needs base_files in ascending order, so this relies on list_script_files
      // returning a sorted list.
      if (!merged_kind(relative) || !std::binary_search(base_files.begin(), base_files.end(), relative)) continue;
      const auto l = lower_file(*base / relative, relative);
      const auto r = lower_file(*mod / relative, relative);
      if (!l || !r) continue;
      ++shared;
      const Matching m = match_trees(kDefaultMatchOptions, *l, *r);
      std::size_t rights = 0;
      // If two left nodes shared one right node, there would be two pairs but only one matched
      // right node, and the counts would differ.
      for (NodeId y = 0; y < r->size(); ++y) rights += m.right_matched(y);
      EXPECT_EQ(rights, m.size()) << name << " " << relative;
      m.for_each_pair([&](const MatchPair& p) {
        // A failed ASSERT inside the lambda returns from the lambda only, so the remaining pairs
        // are still checked.
        ASSERT_EQ(m.left_for_right(p.right), p.left) << name << " " << relative;
        EXPECT_EQ(l->label(p.left), r->label(p.right)) << name << " " << relative;
        EXPECT_EQ(l->child_cardinality(p.left), r->child_cardinality(p.right)) << name << " " << relative;
        // Pairs inside identical subtrees matched whole are exempt.
        if (p.kind == MatchKind::Identical || (!parent_scoped(*l, p.left) && !parent_scoped(*r, p.right))) return;
        // A parent-scoped key means something only below its parent, so one such key on either
        // side requires the two parents to be partners of each other. It also means the node can't
        // be a root, which is asserted before the parents are dereferenced.
        const auto lp = l->parent(p.left);
        const auto rp = r->parent(p.right);
        ASSERT_TRUE(lp && rp) << name << " " << relative << " " << p.left;
        EXPECT_EQ(m.right_for_left(*lp), *rp) << name << " " << relative << " " << p.left;
      });
      (void)delta::compute_revision_delta(*l, 1, *r, m);
    }
    // A mod that is present must share at least one lowered file with the base, or nothing was
    // compared.
    EXPECT_GT(shared, 0u) << name;
  }
}

}  // namespace
}  // namespace kelm::merge::kernel::matching

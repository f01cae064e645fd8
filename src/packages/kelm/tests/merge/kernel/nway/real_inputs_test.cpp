// Resolves the real mods' versions of base game files under $KELM_REALDATA (skipped when unset)
// with a policy that never decides: no crash, one consistent selection per class, and the
// conflict counts printed for review.

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/merge/kernel/matching/match_trees.h"
#include "kelm/merge/kernel/matching/node_tests.h"
#include "kelm/merge/kernel/nway/resolve_nway.h"
#include "merge/kernel/nway_fixture.h"

namespace kelm::merge::kernel::nway {
namespace {

namespace fs = std::filesystem;

// Returns nothing both when the root lacks the file and when the parsed tree can't be normalized,
// so callers treat the two cases alike. A mod without the file therefore adds no revision.
std::optional<tree::NormalizedTree> lower_file(const fs::path& root, const std::string& relative) {
  if (!fs::exists(root / relative)) return std::nullopt;
  const auto parsed = game::eu4::script::parse_script_file("m", root, relative);
  auto t = tree::normalize_file_tree(parsed.ast, testing::keyed_policy());
  return t ? std::optional(std::move(*t)) : std::nullopt;
}

// Checks that selections and classes agree: a live class has a selection, its source (if it has
// one) belongs to that class, and a child listed under it has a source and names it as parent. The
// ASSERT macros return from this helper only, so after a failure the caller still goes on to the
// next file.
void check_resolution(const NWayResolution& out, const class_mapping::RevisionClassMapping& mapping,
                      const std::string& name) {
  // Slots of the mapping can be empty, so live classes are counted one by one instead of taking
  // the size of the list.
  std::size_t live = 0;
  for (const auto& slot : mapping.classes) {
    if (!slot) continue;
    ++live;
    const auto& s = out.selections.at(slot->id);
    if (s.source) ASSERT_EQ(mapping.class_of(*s.source), slot->id) << name;
    for (const ClassId child : s.children) {
      const auto& cs = out.selections.at(child);
      ASSERT_TRUE(cs.source) << name << ": class " << child;
      ASSERT_EQ(cs.parent, slot->id) << name << ": class " << child;
    }
  }
  // The loop has already found a selection for every live class, so equal counts also rule out
  // selections for classes that don't exist.
  ASSERT_EQ(out.selections.size(), live) << name;
}

TEST(ResolveNWayRealInputsTest, ModVersionsOfBaseFiles) {
  const char* data = std::getenv("KELM_REALDATA");
  if (data == nullptr) GTEST_SKIP() << "KELM_REALDATA is unset";
  const fs::path base_root = fs::path(data) / "eu4-vanilla-1.36";
  const std::vector<fs::path> mods = {fs::path(data) / "grotaclas-bugfixes", fs::path(data) / "vanillaplus"};
  std::vector<std::string> files;
  // The file list comes from the first mod alone; a file that only the second mod has is not
  // resolved here.
  for (const auto& entry : fs::recursive_directory_iterator(mods[0])) {
    const std::string relative = fs::relative(entry.path(), mods[0]).generic_string();
    if (entry.is_regular_file() && entry.path().extension() == ".txt" && fs::exists(base_root / relative) &&
        fs::file_size(base_root / relative) < 400'000)
      files.push_back(relative);
  }
  // Files that both mods change come first: there the revisions meet.
  std::sort(files.begin(), files.end(), [&](const std::string& a, const std::string& b) {
    // False sorts before true, so (false, "z.txt") goes ahead of (true, "a.txt"). The path breaks
    // ties, which keeps the choice of the first 40 files independent of the order in which the
    // directory is read.
    return std::pair(!fs::exists(mods[1] / a), a) < std::pair(!fs::exists(mods[1] / b), b);
  });
  if (files.size() > 40) files.resize(40);

  std::size_t nodes = 0, conflicts = 0, evidence = 0, resolved = 0, deleted = 0;
  for (const std::string& relative : files) {
    const auto base = lower_file(base_root, relative);
    if (!base) continue;
    std::vector<tree::NormalizedTree> revisions;
    for (const fs::path& mod : mods)
      if (auto t = lower_file(mod, relative)) revisions.push_back(std::move(*t));
    // From here on `revisions` must not grow: the list and the trees hold pointers to its
    // elements.
    nway_policy::RevisionList list;
    std::vector<std::pair<RevisionId, const tree::NormalizedTree*>> trees{{0, &*base}};
    for (std::size_t i = 0; i < revisions.size(); ++i) {
      // Ids follow the position among the trees that were built, not the mod. If the first mod's
      // tree is missing, the second mod becomes revision 1.
      list.emplace_back(&revisions[i], static_cast<RevisionId>(i + 1));
      trees.emplace_back(static_cast<RevisionId>(i + 1), &revisions[i]);
    }
    std::vector<matching::Matching> base_matchings;
    for (const auto& t : revisions) base_matchings.push_back(matching::match_trees(matching::kDefaultMatchOptions, *base, t));
    std::vector<matching::Matching> pair_matchings;
    std::vector<class_mapping::ClassMatching> class_matchings;
    for (std::size_t i = 0; i < revisions.size(); ++i) class_matchings.push_back({0, list[i].second, &base_matchings[i]});
    // class_matchings keeps pointers into pair_matchings while it is still being filled, so a
    // reallocation would leave them dangling. The square is more than enough: two revisions
    // reserve 4 places and use 1.
    pair_matchings.reserve(revisions.size() * revisions.size());
    for (std::size_t i = 0; i < revisions.size(); ++i)
      for (std::size_t j = i + 1; j < revisions.size(); ++j) {
        const matching::Matching seed = matching::seed_from_base_matchings(base_matchings[i], base_matchings[j]);
        pair_matchings.push_back(matching::match_trees(matching::kDefaultMatchOptions, revisions[i], revisions[j], &seed));
        class_matchings.push_back({list[i].second, list[j].second, &pair_matchings.back()});
      }
    const auto mapping = class_mapping::build_class_mapping(trees, class_matchings);
    std::map<RevisionId, delta::RevisionDelta> deltas;
    for (std::size_t i = 0; i < revisions.size(); ++i)
      deltas.emplace(list[i].second, delta::compute_revision_delta(*base, list[i].second, revisions[i], base_matchings[i]));
    const auto summaries = class_mapping::summarize_class_changes(mapping, *base, list, deltas);
    const NWayResolution out =
        resolve_nway({mapping, summaries}, *base, list, nway_policy::UndecidedMergePolicy{}, {});
    check_resolution(out, mapping, relative);
    nodes += base->size();
    for (const auto& t : revisions) nodes += t.size();
    conflicts += out.conflicts.size();
    for (const auto& [c, s] : out.selections) deleted += s.source ? 0 : 1;
    evidence += out.evidence.size();
    ++resolved;
  }
  std::printf("resolved files=%zu nodes=%zu conflicts=%zu evidence=%zu classes_without_source=%zu\n", resolved, nodes,
              conflicts, evidence, deleted);
  // Without this, data from which no file could be lowered would pass with nothing checked.
  EXPECT_GT(resolved, 0u);
}

}  // namespace
}  // namespace kelm::merge::kernel::nway

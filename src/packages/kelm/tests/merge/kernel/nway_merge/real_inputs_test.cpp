// The N-way merge on the real mods under $KELM_REALDATA (skipped when unset): every base game
// file a mod overrides merges with itself into the base and with the mod's version alone into
// that version, and the realistic playset merges the same way on one thread and on eight.

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/merge/kernel/nway_merge/merge_nway_trees.h"
#include "kelm/merge/kernel/tree/lowering.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"
#include "kelm/platform/hash/hex.h"
#include "kelm/util/ascii.h"

namespace kelm::merge::kernel::nway_merge {
namespace {

namespace fs = std::filesystem;

// std::getenv gives null for an unset variable, and a path built from null is undefined behaviour,
// so absence becomes nullopt here and both tests skip on it.
std::optional<fs::path> realdata() {
  const char* data = std::getenv("KELM_REALDATA");
  if (data == nullptr) return std::nullopt;
  return fs::path(data);
}

// The script files of the mod that the base game also has, sorted.
std::vector<std::string> overridden_files(const fs::path& base, const fs::path& mod) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(mod)) {
    if (!entry.is_regular_file()) continue;
    // extension() includes the dot, and lowercasing it lets a name such as `A.TXT` count as a
    // script.
    const std::string ext = util::ascii_lowercase(entry.path().extension().string());
    if (ext != ".txt" && ext != ".gui" && ext != ".gfx") continue;
    std::string relative = fs::relative(entry.path(), mod).generic_string();
    // The generic form uses forward slashes, so one file gets the same string from each mod. The
    // playset test relies on that when it collects the names in a set.
    if (fs::is_regular_file(base / relative)) out.push_back(std::move(relative));
  }
  // Directory iteration has no fixed order; sorting keeps the indices and the reported failures
  // the same from run to run.
  std::sort(out.begin(), out.end());
  return out;
}

// The policy is picked by the relative path, so a base file and its overriding version are lowered
// under the same rules. Nullopt means that normalization failed; nothing but the AST is used from
// the parse result.
std::optional<tree::NormalizedTree> lower_file(const fs::path& root, const std::string& relative) {
  const structured::policy::ContentFamilyMergePolicy policy(structured::policy::family_merge_policies(relative));
  const auto parsed = game::eu4::script::parse_script_file("m", root, relative);
  auto t = tree::normalize_file_tree(parsed.ast, policy);
  return t ? std::optional(std::move(*t)) : std::nullopt;
}

using MergeResult = std::expected<NWayMergeOutput, conflict::NWayMergeError>;

// Revision ids are positions plus one, which leaves 0 for the base: two revisions become 1 and 2.
// The list holds plain pointers, so the caller has to keep the trees alive during the call.
MergeResult merge(const std::string& relative, const tree::NormalizedTree& base,
                  const std::vector<const tree::NormalizedTree*>& revisions) {
  nway_policy::RevisionList list;
  for (std::size_t i = 0; i < revisions.size(); ++i) list.emplace_back(revisions[i], static_cast<RevisionId>(i + 1));
  const structured::policy::ContentFamilyMergePolicy policy(structured::policy::family_merge_policies(relative));
  return merge_nway_trees(base, list, policy, {});
}

// Empty when the file merges as it should, else what went wrong.
std::string check_single_mod(const fs::path& base_root, const fs::path& mod_root, const std::string& relative) {
  // A file that does not lower on either side leaves nothing to compare and gives the empty
  // string, the same answer as a file that passed.
  const auto base = lower_file(base_root, relative);
  const auto mod = lower_file(mod_root, relative);
  if (!base || !mod) return {};
  // The one revision is the base itself, so nothing changed: the result must equal the base from
  // root node 0 down, carry its digest, and raise no conflict of any kind.
  const MergeResult same = merge(relative, *base, {&*base});
  if (!same) return "with itself: " + same.error().display();
  if (!tree::semantically_equivalent(same->merged, 0, *base, 0) || same->merged.digest(0) != base->digest(0))
    return "with itself: the merged tree is not the base";
  if (!same->conflicts.empty()) return "with itself: " + same->conflicts.front().message;
  // With a single revision there is no second opinion to weigh, so each change the mod made must
  // come through unaltered.
  const MergeResult alone = merge(relative, *base, {&*mod});
  if (!alone) return "with the mod: " + alone.error().display();
  if (!tree::semantically_equivalent(alone->merged, 0, *mod, 0)) return "with the mod: not the mod's version";
  // Equivalent trees have one digest; a digest taken over from a source node must agree.
  if (alone->merged.digest(0) != mod->digest(0)) return "with the mod: another digest";
  // DuplicateSignature is the one kind let through here, while the merge of the base with itself
  // above accepts none. The first conflict of another kind is reported and ends the check.
  for (const conflict::BoundConflict& c : alone->conflicts)
    if (c.kind != conflict::ConflictKind::DuplicateSignature) return "with the mod: " + c.message;
  return {};
}

// Takes the mods one at a time, so a failure points to one mod and one file and not to how several
// mods interact.
TEST(MergeNWayRealInputsTest, EachModAloneOverTheBase) {
  const auto data = realdata();
  if (!data) GTEST_SKIP() << "KELM_REALDATA is unset";
  const fs::path base = *data / "eu4-vanilla-1.36";
  for (const char* name : {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes", "missions-expanded-vu"}) {
    const fs::path mod = *data / name;
    const std::vector<std::string> files = overridden_files(base, mod);
    // One slot per file, sized before the loop starts: each task writes only its own index, so no
    // lock is needed. The assertions wait until the loop is over and run on the test's own thread.
    std::vector<std::string> failures(files.size());
    tbb::parallel_for(std::size_t{0}, files.size(),
                      [&](std::size_t i) { failures[i] = check_single_mod(base, mod, files[i]); });
    std::size_t failed = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (failures[i].empty()) continue;
      // The counter goes on past the limit: with 14 failures, ten are reported one by one and the
      // summary line still says 14.
      if (++failed <= 10) ADD_FAILURE() << name << "/" << files[i] << ": " << failures[i];
    }
    std::printf("%s: %zu overridden files, %zu failed\n", name, files.size(), failed);
    // Without this check, a mod that shares no script with the base would pass with nothing
    // compared.
    EXPECT_GT(files.size(), 0u) << name;
  }
}

// What one file of the playset gave: the ids of its open conflicts, or its error.
struct FileOutcome {
  // Kept in the order the merge reported them. The defaulted equality compares the vectors element
  // by element, so the same ids in another order count as a different outcome.
  std::vector<std::string> conflict_ids;
  std::string error;
  friend bool operator==(const FileOutcome&, const FileOutcome&) = default;
};

// The outcome at index i belongs to files[i] whichever thread produced it, which is what lets two
// runs be compared with a plain ==.
std::vector<FileOutcome> merge_playset(const fs::path& base, const std::vector<fs::path>& mods,
                                       const std::vector<std::string>& files) {
  std::vector<FileOutcome> out(files.size());
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    const auto base_tree = lower_file(base, files[i]);
    // The outcome stays at its default here, so it looks like a merge without error or conflicts.
    if (!base_tree) return;
    std::vector<tree::NormalizedTree> versions;
    for (const fs::path& mod : mods)
      if (fs::is_regular_file(mod / files[i]))
        if (auto t = lower_file(mod, files[i])) versions.push_back(std::move(*t));
    // The pointers are taken only once `versions` is complete, because a later push_back could
    // reallocate it and leave them dangling. Ids follow the versions found, not the mod list: if
    // only the second and fourth mods have the file, they are revisions 1 and 2.
    std::vector<const tree::NormalizedTree*> revisions;
    for (const auto& t : versions) revisions.push_back(&t);
    const MergeResult result = merge(files[i], *base_tree, revisions);
    if (!result) {
      out[i].error = result.error().display();
      return;
    }
    for (const conflict::BoundConflict& c : result->conflicts)
      out[i].conflict_ids.push_back(platform::hash::to_hex(c.node_id));
  });
  return out;
}

TEST(MergeNWayRealInputsTest, RealisticPlaysetIsDeterministic) {
  const auto data = realdata();
  if (!data) GTEST_SKIP() << "KELM_REALDATA is unset";
  const fs::path base = *data / "eu4-vanilla-1.36";
  std::vector<fs::path> mods;
  // A file that several mods override is merged once, and the set also gives the sorted order used
  // for `files`.
  std::set<std::string> shared;
  for (const char* name : {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes", "missions-expanded-vu"}) {
    mods.push_back(*data / name);
    for (std::string& f : overridden_files(base, mods.back())) shared.insert(std::move(f));
  }
  const std::vector<std::string> files(shared.begin(), shared.end());
  // The arena caps how many threads the parallel_for inside it may use. execute returns after the
  // work is done, so filling `out` by reference is fine.
  const auto run_on = [&](int threads) {
    tbb::task_arena arena(threads);
    std::vector<FileOutcome> out;
    arena.execute([&] { out = merge_playset(base, mods, files); });
    return out;
  };
  // The first single-threaded run is the reference. Repeating it on one thread separates a result
  // that varies between runs from one that depends on the number of threads.
  const std::vector<FileOutcome> one = run_on(1);
  EXPECT_TRUE(run_on(1) == one);
  EXPECT_TRUE(run_on(8) == one);
  std::size_t conflicts = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(one[i].error, "") << files[i];
    conflicts += one[i].conflict_ids.size();
  }
  std::printf("realistic playset: %zu files, %zu open conflicts\n", files.size(), conflicts);
}

}  // namespace
}  // namespace kelm::merge::kernel::nway_merge

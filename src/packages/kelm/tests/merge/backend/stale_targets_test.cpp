// Remove-style changes checked against the base game's copy of a unit: which become stale-target
// descriptors, with which keys and which note.

#include "kelm/merge/backend/stale_targets.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../structured/tree_kernel/lineage_fixture.h"

namespace kelm::merge::backend {
namespace {

using game::eu4::script::ParsedScriptFile;
using structured::tree_kernel::ContributorDelta;
using structured::tree_kernel::PartitionKey;
using structured::tree_kernel::PartitionObservation;
namespace fixture = structured::tree_kernel::testing;

// Builds the change a mod made as one whole-file partition: the tree it started from, the tree it
// ended with, and the delta between them. The delta is computed from the same two trees that go
// into the result, because its edits point at nodes of the `before` tree by id and mean nothing
// against another tree.
PartitionObservation observation(std::string_view before, std::string_view after) {
  const auto base = fixture::file_tree(before);
  const auto revised = fixture::file_tree(after);
  return {base, revised, fixture::delta_of(base, revised), PartitionKey::file()};
}

// The parsed base game file lives at the same path that `detect` passes on, so it stands for the
// same unit the mods edit.
ParsedScriptFile base_game(std::string_view text) {
  ParsedScriptFile file;
  file.mod_id = "vanilla";
  file.relative_path = std::string(fixture::kPlainPath);
  file.ast = fixture::script(text);
  return file;
}

// Fixes the path and that path's merge policies so that a test varies only the changes and the
// base game. Leaving `versions` empty makes mods report as "unknown". A null `lowered` leaves the
// call with only the parsed file as its view of the base game.
std::expected<std::vector<StaleVanillaTargetDescriptor>, std::string> detect(
    const std::vector<ContributorDelta>& deltas, const ParsedScriptFile* base, const ModVersions& versions = {},
    const structured::tree_kernel::LoweredBase* lowered = nullptr) {
  return detect_stale_semantic_targets(fixture::kPlainPath, deltas, base,
                                       structured::policy::family_merge_policies(fixture::kPlainPath), versions, nullptr,
                                       lowered);
}

// Flattens findings to strings so that a failed comparison prints something readable. An absent
// key becomes "-", and a note that is neither of the two known ones becomes "?", so it cannot
// match an expected line. A finding reads like `mod1@unknown <path> Delete [a] x present`.
std::vector<std::string> texts(const std::vector<StaleVanillaTargetDescriptor>& found) {
  std::vector<std::string> out;
  for (const auto& d : found)
    out.push_back(fmt::format("{}@{} {} {} [{}] {} {}", d.mod_id, d.mod_version, d.file_path, d.patch_kind,
                              fmt::join(d.target_path, "/"), d.target_key.value_or("-"),
                              d.note == kStaleParentPresentNote ? "present" : d.note == kStaleParentMissingNote ? "missing" : "?"));
  return out;
}

// In each case the mod's edit runs from `before` to `after`, while `base_game` is the text its
// removals are looked up in. A removal is stale when the base game has nothing there to remove;
// the note then tells whether the enclosing block exists.
TEST(StaleTargets, Findings) {
  const std::string present(kStaleParentPresentNote);
  const std::string missing(kStaleParentMissingNote);
  struct Case {
    const char* name;
    std::string_view base_game;
    std::string_view before;
    std::string_view after;
    std::vector<StaleVanillaTargetDescriptor> found;
  };
  // Fills in what the expected findings share. The version is "unknown" because these calls pass
  // no versions.
  const auto stale = [](std::string kind, std::vector<std::string> path, std::optional<std::string> key,
                        const std::string& note) {
    return StaleVanillaTargetDescriptor{"mod1", "unknown", std::string(fixture::kPlainPath), std::move(kind),
                                        std::move(path), std::move(key), note};
  };
  // The path names the parent and the key names what was removed. Removing `x` from `a` gives path
  // {a} and key x: "present" when the base game has `a` without `x`, "missing" when it has no `a`
  // at all. A keyless block has no key to report, so it yields a finding only when its parent is
  // missing, even though the base game lacks `{ x = 1 }` in both cases.
  const std::vector<Case> cases = {
      {"a deleted definition the base game still has", "a = { x = 1 }\nb = 1", "a = { x = 1 }\nb = 1", "b = 1", {}},
      {"a deleted top-level definition the base game lacks: the root is its parent", "b = 1", "a = { x = 1 }\nb = 1",
       "b = 1", {stale("Delete", {}, "a", present)}},
      {"a deleted entry inside a block the base game has", "a = { y = 1 }", "a = { x = 1 y = 1 }", "a = { y = 1 }",
       {stale("Delete", {"a"}, "x", present)}},
      {"a deleted entry inside a block the base game lacks", "b = 1", "a = { x = 1 y = 1 }\nb = 1",
       "a = { y = 1 }\nb = 1", {stale("Delete", {"a"}, "x", missing)}},
      {"a list item is reported under its anchor", "a = { foo }", "a = { foo bar }", "a = { foo }",
       {stale("Delete", {"a"}, "identifier:bar:0", present)}},
      {"a keyless block item whose block the base game has", "a = { { y = 1 } }", "a = { { x = 1 } { y = 1 } }",
       "a = { { y = 1 } }", {}},
      {"a keyless block item whose block the base game lacks", "b = 1", "a = { { x = 1 } { y = 1 } }\nb = 1",
       "a = { { y = 1 } }\nb = 1", {stale("Delete", {"a"}, std::nullopt, missing)}},
      {"additions and changes are not looked at", "b = 1", "a = 1\nb = 1", "a = 2\nb = 1\nc = 3", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedScriptFile base = base_game(c.base_game);
    const auto found = detect({{"mod1", 10, {observation(c.before, c.after)}}}, &base);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(texts(*found), texts(c.found));

    // The base game's tree as the merge's root lowered it gives the same findings, and a change
    // made against that very tree has none.
    const structured::tree_kernel::LoweredBase lowered{nullptr, {{PartitionKey::file(), fixture::file_tree(c.base_game)}}};
    const auto seeded = detect({{"mod1", 10, {observation(c.before, c.after)}}}, &base, {}, &lowered);
    ASSERT_TRUE(seeded) << seeded.error();
    EXPECT_EQ(texts(*seeded), texts(c.found));
    const auto& root = lowered.partitions.begin()->second;
    const auto revised = fixture::file_tree(c.after);
    // Diffing from the root itself yields removals only of nodes the base game has. In the first
    // case that is the removal of `a`, whose target exists.
    const PartitionObservation on_root{root, revised, fixture::delta_of(root, revised), PartitionKey::file()};
    const auto against_root = detect({{"mod1", 10, {on_root}}}, &base, {}, &lowered);
    ASSERT_TRUE(against_root) << against_root.error();
    EXPECT_TRUE(against_root->empty());
  }
}

// Findings follow the order of the deltas, then the order of observations within one delta. Only
// mod2 has an entry in the versions, so mod1 falls back to "unknown".
TEST(StaleTargets, VersionsOrderAndNoBaseGame) {
  const ParsedScriptFile base = base_game("z = 1");
  const std::vector<ContributorDelta> deltas = {
      {"mod1", 10, {observation("a = 1\nz = 1", "z = 1"), observation("b = 1\nz = 1", "z = 1")}},
      {"mod2", 20, {observation("c = 1\nz = 1", "z = 1")}},
  };
  const auto found = detect(deltas, &base, {{"mod2", "2.0"}});
  ASSERT_TRUE(found) << found.error();
  std::vector<std::string> seen;
  for (const auto& d : *found) seen.push_back(d.mod_id + "@" + d.mod_version + ":" + d.target_key.value_or("-"));
  EXPECT_EQ(seen, (std::vector<std::string>{"mod1@unknown:a", "mod1@unknown:b", "mod2@2.0:c"}));

  // Without a base game file there is nothing to compare with, which counts as success with no
  // findings and not as an error.
  const auto without_base = detect(deltas, nullptr);
  ASSERT_TRUE(without_base);
  EXPECT_TRUE(without_base->empty());
}

// A delta that does not belong to its base tree must surface as an error carrying the node id, not
// as a finding or an empty result.
TEST(StaleTargets, ATargetOutsideItsBaseTreeFails) {
  const ParsedScriptFile base = base_game("z = 1");
  PartitionObservation broken = observation("a = 1\nz = 1", "z = 1");
  // Only the removals are redirected. The `before` tree has just two small definitions, so node
  // 999 lies far beyond its end.
  for (auto& edit : broken.delta.edits)
    if (auto* d = std::get_if<kernel::delta::Delete>(&edit)) d->node.node = 999;
  const auto found = detect({{"mod1", 10, {broken}}}, &base);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "semantic remove target is outside its base tree: node NodeId(999) is outside the normalized tree");
}

}  // namespace
}  // namespace kelm::merge::backend

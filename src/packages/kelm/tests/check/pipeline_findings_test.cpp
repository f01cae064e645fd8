/*
 * Tests the findings that a check derives from its pipeline's results. One test covers the text
 * side: reading a definition's name from an overlap message and matching a key in a finding's
 * evidence. Another writes small mods to a temporary folder and looks for keys that mods unrelated
 * by dependency both define. The last turns hand-made records of version mismatches and unused
 * dependencies into findings and compares their texts and file fields.
 */
#include "kelm/check/pipeline_findings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::check {
namespace {

TEST(OverlapNames, TakeTheNameAfterTheKindAtTheEnd) {
  // The name is what follows the kind after the last colon, without surrounding spaces: `a: b:
  // event  n.1 ` leaves `event  n.1`, so the name is n.1. A kind with nothing after it gives no
  // name.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"cross-mod overlapping definition can be auto-merged: scripted_effect fx", "fx"},
      {"a: b: event  n.1 ", "n.1"},
      {"no colon here", std::nullopt},
      {"ends in a kind only: scripted_effect", std::nullopt},
      {"ends in a colon:", std::nullopt},
  };
  for (const auto& [message, expected] : cases) EXPECT_EQ(overlap_name(message), expected) << message;

  // The key is read from `key=` up to the semicolon, or to the end if there is none, and spaces
  // around it are ignored. Evidence that does not begin with `key=` does not match, even if the
  // key appears later.
  Finding f;
  f.evidence = "key= fx ; mods=[a:x, b:y]";
  EXPECT_TRUE(reports_overlap_key(f, {"fx"}));
  f.evidence = "key=fy";
  EXPECT_FALSE(reports_overlap_key(f, {"fx"}));
  f.evidence = "mods=[] key=fx";
  EXPECT_FALSE(reports_overlap_key(f, {"fx"}));
}

// The id, its text form and the descriptor's name are all the same, so a dependency on "a" means
// this mod whichever of them is compared.
input::resolve::ResolvedMod resolved(std::string id, std::vector<std::string> dependencies) {
  input::resolve::ResolvedMod mod;
  mod.steam_id_text = id;
  mod.entry.id = id;
  playset::descriptor::ModDescriptor descriptor;
  descriptor.name = id;
  descriptor.dependencies = std::move(dependencies);
  mod.descriptor = std::move(descriptor);
  return mod;
}

// Mods are siblings when neither depends on the other, directly or through other mods. Only a key
// that siblings define within one family is reported.
TEST(NamespaceConflicts, OnlySiblingModsAreReported) {
  const testing::TempDir dir;
  const testing::TempDir cache;
  testing::ScopedEnv env;
  env.set("KELM_CACHE_ROOT", cache.path().string());
  input::resolve::InventoryDocuments documents;
  // The file is written under the same root and path that the entry records, so the code under
  // test can find it on disk.
  auto add = [&](const std::string& mod, const std::string& path, const std::string& text, bool base = false) {
    dir.write(mod + "/" + path, text);
    input::resolve::InventoryContributor entry;
    entry.contributor = mod;
    entry.root = dir.path() / mod;
    entry.path = path;
    entry.is_base_game = base;
    documents[path].push_back(entry);
  };
  // `fy` is defined by the base game and one mod only, so it is never reported. `fz` is defined by
  // b as an effect and by c and d as triggers; families are kept apart, so b is missing from that
  // finding.
  add("__game__eu4", "common/scripted_effects/00.txt", "fx = { } fy = { }", true);
  add("a", "common/scripted_effects/a.txt", "fx = { } fy = { }");
  add("b", "common/scripted_effects/b.txt", "fx = { } fz = { }");
  add("c", "common/scripted_triggers/c.txt", "fz = { }");
  add("d", "common/scripted_triggers/d.txt", "fz = { }");

  struct Case {
    std::string name;
    std::vector<input::resolve::ResolvedMod> mods;
    std::vector<std::string> evidence;
  };
  // In the second case e defines nothing and serves only as a link: d depends on e and e on c,
  // which is enough to clear `fz`.
  const std::vector<Case> cases = {
      {"no dependencies",
       {resolved("a", {}), resolved("b", {}), resolved("c", {}), resolved("d", {})},
       {"key=fx; mods=[a:common/scripted_effects/a.txt, b:common/scripted_effects/b.txt]",
        "key=fz; mods=[c:common/scripted_triggers/c.txt, d:common/scripted_triggers/d.txt]"}},
      {"b depends on a, d on c through another mod",
       {resolved("a", {}), resolved("b", {"a"}), resolved("c", {}), resolved("e", {"c"}), resolved("d", {"e"})},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto findings = namespace_conflict_findings(documents, merge::planning::dag::build_mod_dag(c.mods));
    std::vector<std::string> evidence;
    for (const auto& f : findings) {
      evidence.push_back(f.evidence.value_or(""));
      EXPECT_EQ(f.message, "duplicate key is defined by 2 sibling mods");
      EXPECT_EQ(f.confidence, 0.9F);
    }
    EXPECT_THAT(evidence, ::testing::ElementsAreArray(c.evidence));
  }
}

TEST(PipelineRecords, VersionMismatchAndUnusedDependencyFindings) {
  auto a = resolved("a", {});
  // The version finding below is expected to take its source file from here, matched by mod id.
  a.descriptor_path = "/mods/a/descriptor.mod";
  const std::vector<input::resolve::ResolvedMod> mods = {a};

  model::merge::VersionMismatchFinding mismatch{"version_mismatch", model::analysis::Severity::Warning, "a", "A",
                                                "1.30.*", "1.37.5", "a targets 1.30"};
  // The span views the single local record without copying it.
  const auto version = version_mismatch_findings(std::span(&mismatch, 1), mods);
  ASSERT_EQ(version.size(), 1u);
  EXPECT_EQ(version[0].evidence, "tag=version_mismatch supported_version=1.30.* game_version=1.37.5");
  EXPECT_EQ(version[0].source_file, std::filesystem::path("/mods/a/descriptor.mod"));
  EXPECT_FALSE(version[0].path.has_value());

  // The pair holds the count of semantic references, 0, and the count of false removes, 3, as the
  // evidence below shows. The declaring mod z is not among `mods`, so the finding has no source
  // file.
  model::merge::DepMisuseFinding misuse{"z", "Z", "a", "A", {0, 3}};
  const auto unused = unused_dependency_findings(std::span(&misuse, 1), mods);
  ASSERT_EQ(unused.size(), 1u);
  EXPECT_EQ(unused[0].message, "descriptor.mod dependencies misuse suspected: z declares a without semantic references");
  EXPECT_EQ(unused[0].evidence, "dep_id=a dep_display_name=A semantic_refs_to_dep=0 false_remove_count=3");
  EXPECT_FALSE(unused[0].source_file.has_value());
}

}  // namespace
}  // namespace kelm::check

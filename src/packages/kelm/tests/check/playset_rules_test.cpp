// The playset and descriptor rules and the dependency misuse detector on small playsets.

#include "kelm/check/rules/playset_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/finding_render.h"
#include "check/index_fixture.h"
#include "kelm/check/rules/dependency_misuse.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::analysis::rules {
namespace {

using input::resolve::ResolvedMod;
using model::analysis::Severity;
using playset::PlaysetMod;
using testing::render_findings;

// The tests fill this with designated initializers, which must follow the order of declaration, so
// moving a field breaks them. Fields left out keep their defaults.
struct ModSpec {
  std::string id;
  std::vector<std::string> files;
  std::optional<std::string> descriptor_name;  // none: no descriptor
  // This list, the supported version and the replace paths reach the mod only when descriptor_name
  // is set, because they are stored in the descriptor.
  std::vector<std::string> dependencies;
  std::optional<std::string> supported_version;
  std::vector<std::string> replace_path;
  bool enabled = true;
};

// Builds the mod as if it had been resolved, without touching the disk: the root and the
// descriptor path are made-up names. The descriptor path is set even for a mod without a
// descriptor, so a test that wants it absent has to reset it.
ResolvedMod resolved(const ModSpec& spec) {
  ResolvedMod mod;
  mod.entry.steam_id = spec.id;
  mod.entry.enabled = spec.enabled;
  mod.steam_id_text = spec.id;
  // The parse result is dereferenced without a test, so a spec may only hold valid game paths.
  for (const auto& f : spec.files) mod.inventory_paths.push_back(*model::game_path::GamePathBuf::parse(f));
  mod.root = "/mods/" + spec.id;
  mod.descriptor_path = "/mods/" + spec.id + "/descriptor.mod";
  if (spec.descriptor_name) {
    playset::descriptor::ModDescriptor d;
    d.name = *spec.descriptor_name;
    d.dependencies = spec.dependencies;
    d.supported_version = spec.supported_version;
    for (const auto& p : spec.replace_path) d.replace_path.push_back(*model::game_path::GamePathBuf::parse(p));
    mod.descriptor = std::move(d);
  }
  return mod;
}

// Holds everything a rule looks at. Tests change its members between two checks and ask for a new
// context each time, so the next rule sees the change.
struct Playset {
  std::filesystem::path path = "/playsets/p.json";
  std::vector<PlaysetMod> entries;
  std::vector<ResolvedMod> mods;
  model::semantic::SemanticIndex index;

  CheckContext context() const { return CheckContext{path, entries, mods, index}; }
};

// The specs and the files are independent inputs: the files of a spec go into the mod's inventory,
// while the second argument feeds only the semantic index. A test whose rule needs both has to
// pass both. The entries stay empty, as only the tests of launcher entries need them.
Playset playset_of(const std::vector<ModSpec>& specs, const std::vector<testing::FixtureFile>& files = {}) {
  Playset p;
  for (const auto& s : specs) p.mods.push_back(resolved(s));
  p.index = testing::index_fixture(files);
  return p;
}

// Entry 0 has no field at all, entry 2 has a name of one blank, which counts as missing, and
// entries 1 and 2 share position 1. Entries 1 to 3 all have the id 7.
TEST(PlaysetRules, PlaysetEntries) {
  Playset p;
  p.entries = {PlaysetMod{}, PlaysetMod{.position = 1, .name = "A", .steam_id = "7"},
               PlaysetMod{.position = 1, .name = " ", .steam_id = "7"}, PlaysetMod{.position = 3, .name = "C", .steam_id = "7"}};
  EXPECT_THAT(render_findings(check_required_fields(p.context())),
              ::testing::ElementsAre(
                  "missing-playset-field Strict/Error 1 -:-:0:0 | mod entry 0 missing displayName | -",
                  "missing-playset-field Strict/Error 1 -:-:0:0 | mod entry 0 missing position | -",
                  "missing-playset-field Strict/Error 1 -:-:0:0 | mod entry 0 missing steamId | -",
                  "missing-playset-field Strict/Error 1 7:-:0:0 | mod entry 2 missing displayName | -"));
  EXPECT_EQ(check_required_fields(p.context()).front().source_file, p.path);
  // Mods a project file lists by directory, with or without a Workshop id, are not launcher
  // entries; the entries around them keep their numbers.
  p.entries.insert(p.entries.begin() + 1, {PlaysetMod{.position = 1, .path = "/mods/local"},
                                           PlaysetMod{.position = 2, .name = "W", .steam_id = "9", .path = "/mods/w"}});
  // The two new entries went in after entry 0, so the one with the blank name moved from 2 to 4
  // and is reported under that number. The first of the new ones has neither name nor id, yet its
  // path exempts it.
  EXPECT_THAT(render_findings(check_required_fields(p.context())),
              ::testing::ElementsAre(
                  "missing-playset-field Strict/Error 1 -:-:0:0 | mod entry 0 missing displayName | -",
                  "missing-playset-field Strict/Error 1 -:-:0:0 | mod entry 0 missing position | -",
                  "missing-playset-field Strict/Error 1 -:-:0:0 | mod entry 0 missing steamId | -",
                  "missing-playset-field Strict/Error 1 7:-:0:0 | mod entry 4 missing displayName | -"));
  // Takes the two path entries out again, so the duplicates below are judged on the original four.
  p.entries.erase(p.entries.begin() + 1, p.entries.begin() + 3);
  // Each repeat refers to the first entry with the value, not to the one before it: for id 7,
  // entries 2 and 3 both name index 1. Entry 0 has neither position nor id and takes part in no
  // conflict.
  EXPECT_THAT(render_findings(check_duplicate_mod_identity(p.context())),
              ::testing::ElementsAre("duplicate-playset-entry Strict/Error 1 7:-:0:0 | position conflict: 1 (first "
                                     "seen at index 1) | duplicate entry index: 2",
                                     "duplicate-playset-entry Strict/Error 1 7:-:0:0 | steamId conflict: 7 (first seen "
                                     "at index 1) | duplicate entry index: 2",
                                     "duplicate-playset-entry Strict/Error 1 7:-:0:0 | steamId conflict: 7 (first seen "
                                     "at index 1) | duplicate entry index: 3"));
}

TEST(PlaysetRules, Descriptors) {
  // Mod b starts out disabled and without a descriptor, and mod c is enabled without one. Their
  // remaining state is set by hand below, since resolved() has no way to express it.
  auto p = playset_of({{.id = "a", .descriptor_name = "A", .dependencies = {"B", " b ", "Nowhere"}},
                       {.id = "b", .descriptor_name = std::nullopt, .enabled = false},
                       {.id = "c"}});
  // A descriptor that is there but does not parse; one that is missing is said to be missing.
  kelm::testing::TempDir dir;
  p.mods[1].descriptor_path = dir.write("b/descriptor.mod", "name = \"b");
  // Nothing parses the file here, so the error text is supplied directly; the rule passes it on as
  // evidence.
  p.mods[1].descriptor_error = "bad line 3";
  p.mods[2].descriptor_path.reset();
  // The broken descriptor of b is not reported while b is disabled, which leaves only c.
  EXPECT_THAT(render_findings(check_missing_descriptor(p.context())),
              ::testing::ElementsAre("mod-descriptor-error Strict/Error 1 c:-:0:0 | failed to locate descriptor.mod | -"));
  // The same descriptor becomes a finding as soon as the mod is enabled.
  p.mods[1].entry.enabled = true;
  EXPECT_THAT(render_findings(check_missing_descriptor(p.context())),
              ::testing::ElementsAre(
                  "mod-descriptor-error Strict/Error 1 b:-:0:0 | failed to parse descriptor.mod | bad line 3",
                  "mod-descriptor-error Strict/Error 1 c:-:0:0 | failed to locate descriptor.mod | -"));
  // "B" names no descriptor; "b" (trimmed) is mod b's id, enabled or not.
  EXPECT_THAT(render_findings(check_missing_dependency(p.context())),
              ::testing::ElementsAre("missing-mod-dependency Advisory/Warning 0.9 a:-:0:0 | missing dependency | A "
                                     "depends on B",
                                     "missing-mod-dependency Advisory/Warning 0.9 a:-:0:0 | missing dependency | A "
                                     "depends on Nowhere"));
}

TEST(PlaysetRules, FileConflicts) {
  // Mod b lists map/default.map twice, which must still give one finding, and only/c.txt has a
  // single owner, which gives none. The path common/scripted_effects.txt only begins like the
  // folder of that name and gets no merge hint, while Common/Scripted_Effects/x.txt gets one in
  // spite of its capitals.
  const auto p = playset_of({{.id = "a", .files = {"interface/topbar.gui", "map/default.map", "common/scripted_effects.txt",
                                                   "Common/Scripted_Effects/x.txt"}},
                             {.id = "b", .files = {"interface/topbar.gui", "map/default.map", "common/scripted_effects.txt",
                                                   "Common/Scripted_Effects/x.txt", "map/default.map"}},
                             {.id = "c", .files = {"only/c.txt"}}});
  // A finding belongs to the later mod, and its evidence lists the mods in playset order. With a
  // merge hint the confidence is 0.75, without one 0.85.
  EXPECT_THAT(render_findings(check_file_conflict(p.context())),
              ::testing::ElementsAre(
                  "file-overwrite-conflict Advisory/Warning 0.75 b:Common/Scripted_Effects/x.txt:0:0 | file overwrite "
                  "conflict (structural auto-merge candidate): Common/Scripted_Effects/x.txt | a -> b | "
                  "merge_hint=structural",
                  "file-overwrite-conflict Advisory/Warning 0.75 b:interface/topbar.gui:0:0 | file overwrite conflict "
                  "(structural auto-merge candidate): interface/topbar.gui | a -> b | merge_hint=structural",
                  "file-overwrite-conflict Advisory/Warning 0.85 b:common/scripted_effects.txt:0:0 | file overwrite "
                  "conflict: common/scripted_effects.txt | a -> b",
                  "file-overwrite-conflict Advisory/Warning 0.85 b:map/default.map:0:0 | file overwrite conflict: "
                  "map/default.map | a -> b"));
}

// A mod that ships a file of a mod it needs (directly or through another) replaces it on
// purpose; a third mod at the same path still conflicts with the replacement.
TEST(PlaysetRules, AReplacementOfADependencysFileIsNoConflict) {
  // Top needs Base only through Mid, so its events/a.txt shows the indirect case, and Mid's
  // events/b.txt the direct one. Other depends on nothing and ships two of the files.
  const auto p = playset_of({{.id = "base", .files = {"events/a.txt", "events/b.txt", "events/c.txt"}, .descriptor_name = "Base"},
                             {.id = "mid", .files = {"events/b.txt"}, .descriptor_name = "Mid", .dependencies = {"Base"}},
                             {.id = "top", .files = {"events/a.txt"}, .descriptor_name = "Top", .dependencies = {"Mid"}},
                             {.id = "other", .files = {"events/c.txt", "events/b.txt"}, .descriptor_name = "Other"}});
  // events/a.txt gives no finding at all. For events/b.txt the chain starts at mid, because its
  // file has already taken the place of base's. Nobody replaced events/c.txt, so there base itself
  // conflicts with other.
  EXPECT_THAT(render_findings(check_file_conflict(p.context())),
              ::testing::ElementsAre("file-overwrite-conflict Advisory/Warning 0.75 other:events/b.txt:0:0 | file "
                                     "overwrite conflict (structural auto-merge candidate): events/b.txt | mid -> "
                                     "other | merge_hint=structural",
                                     "file-overwrite-conflict Advisory/Warning 0.75 other:events/c.txt:0:0 | file "
                                     "overwrite conflict (structural auto-merge candidate): events/c.txt | base -> "
                                     "other | merge_hint=structural"));
}

// The game is 1.37.5 in each case. A lower second number (1.36) gives Info, a higher one (1.38) a
// Warning and an equal one nothing, whatever follows it. A leading v or V and quotes around the
// value are ignored. Values without a second number, such as "*" or "1.x", give nothing, and
// neither does 2.0.x with its different first number.
TEST(PlaysetRules, VersionMismatch) {
  const std::vector<std::pair<std::string, std::optional<Severity>>> cases = {
      {"1.37.*", std::nullopt}, {"1.36.*", Severity::Info}, {"V1.38", Severity::Warning}, {"v1.36", Severity::Info},
      {"*", std::nullopt},      {"", std::nullopt},         {"1.37.5.1", std::nullopt},   {"\"1.38.2\"", Severity::Warning},
      {"1", std::nullopt},      {"1.x", std::nullopt},      {"2.0.x", std::nullopt},
  };
  for (const auto& [supported, expected] : cases) {
    const auto p = playset_of({{.id = "a", .descriptor_name = "A", .supported_version = supported}});
    // The blanks around the game version have to be trimmed, as the finding is expected to hold
    // "1.37.5".
    const auto found = detect_version_mismatch(p.context(), " 1.37.5 ");
    // Stops the test on a wrong count, because the lines below read found[0].
    ASSERT_EQ(found.size(), expected ? 1U : 0U) << supported;
    if (!expected) continue;
    EXPECT_EQ(found[0].severity, *expected) << supported;
    EXPECT_EQ(found[0].tag, "version_mismatch");
    EXPECT_EQ(found[0].game_version, "1.37.5");
    EXPECT_EQ(found[0].mod_display_name, "A");
  }
  // 1.30 would be reported against a real version number, so the empty result comes from the game
  // version that cannot be read.
  const auto p = playset_of({{.id = "a", .descriptor_name = "A", .supported_version = "1.30"}});
  EXPECT_TRUE(detect_version_mismatch(p.context(), "unknown").empty());
  // The largest 32-bit value still parses; one more gives no value instead of wrapping round to 0.
  EXPECT_EQ(parse_version_number("4294967295"), 4294967295U);
  EXPECT_EQ(parse_version_number("4294967296"), std::nullopt);
}

// e is defined in both mods and is reported once, at the definition in b, with both places as
// evidence. f is defined twice within one file, and this rule says nothing about it.
TEST(PlaysetRules, DuplicateScriptedEffect) {
  const auto p = playset_of({}, {{"a", "common/scripted_effects/x.txt", "e = { }\nf = { }\nf = { }\n"},
                                 {"b", "common/scripted_effects/y.txt", "e = { }\n"}});
  EXPECT_THAT(render_findings(check_duplicate_scripted_effect(p.context())),
              ::testing::ElementsAre("duplicate-scripted-effect Advisory/Warning 0.8 b:common/scripted_effects/y.txt:1:1 "
                                     "| duplicate scripted effect: e | a:common/scripted_effects/x.txt#L1; "
                                     "b:common/scripted_effects/y.txt#L1"));
}

// Mod A declares a dependency on Mod B in each case. One link between the two is enough to keep
// it: a call, a definition or key they share, or a replaced folder. Only the last case has none
// and is reported.
TEST(DependencyMisuse, UsesThatKeepADependency) {
  // The call to b_effect sits inside an event, so the rule has to find a reference from the index
  // of one mod to a definition in the other.
  const char* const event = "namespace = t\ncountry_event = {\n  id = t.1\n  immediate = { b_effect = { x = 1 } }\n}\n";
  struct Case {
    std::string name;
    std::vector<testing::FixtureFile> files;
    std::vector<std::string> replace_path;
    bool reported;
  };
  const std::vector<Case> cases = {
      {"a calls an effect only b defines",
       {{"a", "events/a.txt", event}, {"b", "common/scripted_effects/b.txt", "b_effect = { }\n"}}, {}, false},
      {"both define one decision",
       {{"a", "decisions/a.txt", "country_decisions = { my_decision = { } }\n"},
        {"b", "decisions/b.txt", "country_decisions = { my_decision = { } }\n"}},
       {}, false},
      {"a overrides a localisation key of b",
       {{"a", "localisation/a_l_english.yml", "\xEF\xBB\xBFl_english:\n my_key:0 \"A\"\n"},
        {"b", "localisation/b_l_english.yml", "\xEF\xBB\xBFl_english:\n my_key:0 \"B\"\n"}},
       {}, false},
      {"a replaces a folder b ships",
       {{"b", "history/provinces/1-Stockholm.txt", "owner = SWE\n"}}, {"history/provinces"}, false},
      {"nothing connects them",
       {{"a", "events/a.txt", "namespace = a\n"}, {"b", "common/scripted_effects/b.txt", "other = { }\n"}}, {}, true},
  };
  // The files of a case reach the index for both mods, but only those of b are copied into an
  // inventory. The folder case needs that inventory, since it sets a's replace path against the
  // files b ships.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> b_files;
    for (const auto& f : c.files) {
      if (f.mod_id == "b") b_files.push_back(f.path);
    }
    const auto p = playset_of({{.id = "a", .descriptor_name = "Mod A", .dependencies = {"Mod B"}, .replace_path = c.replace_path},
                               {.id = "b", .files = b_files, .descriptor_name = "Mod B"}},
                              c.files);
    const auto found = detect_dependency_misuse(p.context());
    if (!c.reported) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1U);
    // Compares the whole record, so a change in one of its fields shows up here as well.
    EXPECT_EQ(found[0], (model::merge::DepMisuseFinding{"a", "Mod A", "b", "Mod B", {0, 0}}));
  }
}

// Three kinds of dependency are passed over: the mod's own name, a mod that is disabled, and a
// name that no mod in the playset has. Without these exceptions, each would look like a dependency
// with no use behind it.
TEST(DependencyMisuse, DependenciesThatAreSkipped) {
  const auto p = playset_of({{.id = "a", .descriptor_name = "Mod A", .dependencies = {"Mod A", "Mod C", "Nowhere"}},
                             {.id = "c", .descriptor_name = "Mod C", .enabled = false}});
  EXPECT_TRUE(detect_dependency_misuse(p.context()).empty());
}

}  // namespace
}  // namespace kelm::game::eu4::analysis::rules

// A save's update of the workspace snapshot against a whole build of the same files, the
// analysis of same-path replacements, and the reference findings of an unsaved text.
#include "kelm_lsp/workspace/workspace_update.h"

#include "kelm_lsp/diagnostics/document_diagnostics.h"
#include "kelm_lsp/workspace/workspace_build.h"
#include "support/workspace_roots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelm_lsp::workspace_update_tests {
namespace {

namespace fs = std::filesystem;
using Kind = SnapshotUpdate::Kind;

using Roots = testing::WorkspaceRoots;

// "file line:character code: message" of every diagnostic of the snapshot.
std::vector<std::string> shown(const WorkspaceSnapshot& snapshot, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& [path, list] : snapshot.all_diagnostics)
    for (const Diagnostic& d : list)
      out.push_back(path.lexically_relative(root).string() + " " + std::to_string(d.range.start.line) + ":" +
                    std::to_string(d.range.start.character) + " " + d.code.value_or("-") + ": " + d.message);
  return out;
}

std::vector<std::string> with_code(const std::vector<std::string>& lines, std::string_view code) {
  std::vector<std::string> out;
  for (const auto& line : lines)
    if (line.find(std::string(" ") + std::string(code) + ":") != std::string::npos) out.push_back(line);
  return out;
}

const char* const kEffects = "my_effect = { add_prestige = 1 }\nother_effect = { }\n";
const char* const kEvents =
    "namespace = t\ncountry_event = {\n  id = t.1\n  immediate = {\n    capital_scope = { my_effect = yes }\n  }\n}\n";

// A mod's file at the path of the game's or an earlier mod's file replaces it: the game loads
// one of them, so the names they share are defined once. Two files of different paths that
// define one name still do, told once as a duplicate (not again as an overlap of two mods).
TEST(WorkspaceAnalysis, SamePathReplacementDefinesNothingTwice) {
  Roots r;
  r.write({{"game/common/scripted_effects/fx.txt", kEffects},
           {"mod/common/scripted_effects/fx.txt", kEffects},
           {"mod2/common/scripted_effects/fx.txt", kEffects},
           {"game/events/a.txt", kEvents},
           {"mod/events/a.txt", kEvents},
           {"mod2/events/b.txt", "namespace = t\ncountry_event = { id = t.1 }\n"}});
  const auto lines = shown(*r.build(), r.dir.path());
  EXPECT_TRUE(with_code(lines, "mergeable-overlap").empty()) << ::testing::PrintToString(lines);
  const auto duplicates = with_code(lines, "cross-mod-overshadow");
  ASSERT_EQ(duplicates.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(duplicates[0].starts_with("mod2/events/b.txt 1:16 cross-mod-overshadow: duplicate definition: event t.1"))
      << duplicates[0];
}

// A block keyed by an area or a province group that a target's map files name is a scope of
// provinces, and an advisor type's name a trigger of its own: no call of a scripted effect or
// trigger, in the build and in an unsaved text alike.
TEST(WorkspaceAnalysis, ProvinceGroupsAndAdvisorTypesAreNoCalls) {
  Roots r;
  const std::string events = "namespace = t\ncountry_event = {\n  id = t.1\n  immediate = {\n"
                             "    my_area = { add_base_tax = 1 }\n    my_lakes = { add_base_tax = 1 }\n  }\n"
                             "  trigger = { my_advisor = 2 }\n}\n";
  r.write({{"game/map/area.txt", "my_area = { 1 2 }\n"},
           {"mod/map/provincegroup.txt", "my_lakes = { 3 }\n"},
           {"mod/common/advisortypes/a.txt", "my_advisor = { monarch_power = ADM }\n"},
           {"mod/events/a.txt", events}});
  const auto snapshot = r.build();
  EXPECT_TRUE(with_code(shown(*snapshot, r.dir.path()), "unresolved-call-target").empty())
      << ::testing::PrintToString(shown(*snapshot, r.dir.path()));
  const DiagnosticInputs inputs{snapshot.get(), r.targets, nullptr};
  EXPECT_TRUE(document_diagnostics(r.dir / "mod/events/a.txt", events + "\n", inputs).empty());
}

// A modifier a statement names must be defined by a modifier file of the game or a mod, or added
// as a hidden timer: the others are reported, as `kelm check` reports them.
TEST(WorkspaceAnalysis, ModifiersNobodyDefinesAreReported) {
  Roots r;
  r.write({{"game/common/event_modifiers/00_modifiers.txt", "game_modifier = { tax_income = 1 }\n"},
           {"mod2/common/event_modifiers/m.txt", "mod_modifier = { tax_income = 1 }\n"},
           {"mod/events/a.txt", "namespace = t\ncountry_event = {\n  id = t.1\n  immediate = {\n"
                                "    add_country_modifier = { name = game_modifier duration = 10 }\n"
                                "    add_country_modifier = { name = nobody_modifier duration = 10 }\n"
                                "    add_country_modifier = { name = timer duration = 10 hidden = yes }\n"
                                "    if = { limit = { has_country_modifier = mod_modifier has_country_modifier = timer } }\n"
                                "  }\n}\n"}});
  const auto lines = with_code(shown(*r.build(), r.dir.path()), "unresolved-modifier-reference");
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  // Zero-based: the sixth line.
  EXPECT_TRUE(lines[0].starts_with("mod/events/a.txt 5:29 unresolved-modifier-reference: modifier not found: nobody_modifier"))
      << lines[0];
}

// After a save, the updated snapshot tells what a whole build of the files on disk tells.
TEST(WorkspaceUpdate, ASaveUpdatesAsAWholeBuildWould) {
  struct Case {
    std::string name;
    std::string path;  // relative to the roots' directory
    std::string text;  // written before the save
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"nothing new on disk", "mod/events/a.txt", kEvents, Kind::Unchanged},
      {"a file no scan indexes", "mod/descriptor.mod", "name = \"changed\"\n", Kind::Unchanged},
      {"a call of an effect nobody defines",
       "mod/events/a.txt",
       "namespace = t\ncountry_event = {\n  id = t.1\n  immediate = {\n    capital_scope = { no_effect = yes }\n  }\n}\n",
       Kind::Updated},
      {"a syntax error", "mod/events/a.txt", "namespace = t\ncountry_event = {\n  id = t.1\n", Kind::Updated},
      {"an effect defined again in another mod's file of another path", "mod2/common/scripted_effects/more.txt",
       "my_effect = { }\n", Kind::Updated},
      {"an effect no longer defined", "mod/common/scripted_effects/fx.txt", "other_effect = { }\n", Kind::Updated},
      {"a use of a modifier nobody defines", "mod/events/a.txt",
       "namespace = t\ncountry_event = {\n  id = t.1\n  immediate = {\n    add_country_modifier = { name = no_mod }\n"
       "    remove_country_modifier = game_modifier\n  }\n}\n",
       Kind::Updated},
      {"a modifier file", "mod/common/event_modifiers/m.txt", "no_mod = { }\n", Kind::Rebuild},
      {"a new file", "mod/events/new.txt", "namespace = n\n", Kind::Rebuild},
      {"a localisation file", "mod/localisation/l_english.yml", "l_english:\n k:0 \"v\"\n", Kind::Rebuild},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Roots r;
    r.write({{"game/common/event_modifiers/00_modifiers.txt", "game_modifier = { tax_income = 1 }\n"},
             {"mod/descriptor.mod", "name = \"m\"\n"},
             {"mod/common/scripted_effects/fx.txt", kEffects},
             {"mod/events/a.txt", kEvents},
             {"mod/localisation/l_english.yml", "l_english:\n k:0 \"v\"\n"},
             {"mod2/common/scripted_effects/more.txt", "more_effect = { }\n"}});
    const auto before = r.build();
    r.write({{c.path, c.text}});
    const std::vector<fs::path> saved = {r.dir / c.path};
    const auto update = update_workspace_snapshot(*before, r.targets, nullptr, saved);
    EXPECT_EQ(update.kind, c.kind);
    if (update.kind != Kind::Updated) continue;
    const auto whole = r.build();
    EXPECT_EQ(shown(*update.snapshot, r.dir.path()), shown(*whole, r.dir.path()));
    EXPECT_EQ(update.snapshot->text_digests, whole->text_digests);
    EXPECT_EQ(update.snapshot->workspace->index.symbol_definitions.size(),
              whole->workspace->index.symbol_definitions.size());
  }
}

// An open text the snapshot did not read has its calls and localisation keys checked against
// the workspace as it stands, in any block.
TEST(DocumentDiagnostics, AnUnsavedTextsReferencesFollowItsEdits) {
  Roots r;
  r.write({{"mod/common/scripted_effects/fx.txt", kEffects},
           {"mod/events/a.txt", kEvents},
           {"mod/localisation/l_english.yml", "l_english:\n known_key:0 \"v\"\n"}});
  const auto snapshot = r.build();
  const DiagnosticInputs inputs{snapshot.get(), r.targets, nullptr};
  const fs::path path = r.dir / "mod/events/a.txt";
  const auto codes_of = [&](const std::string& text) {
    std::vector<std::string> out;
    for (const Diagnostic& d : document_diagnostics(path, text, inputs))
      out.push_back(d.code.value_or("-") + " " + std::to_string(d.range.start.line) + ": " + d.message);
    return out;
  };
  EXPECT_TRUE(codes_of(kEvents).empty());
  EXPECT_EQ(codes_of("namespace = t\ncountry_event = {\n  id = t.1\n  immediate = {\n"
                     "    capital_scope = { my_efect = yes }\n  }\n}\n"),
            std::vector<std::string>{"unresolved-call-target 4: unresolved call: scripted_effect my_efect"});
  EXPECT_EQ(codes_of("namespace = t\ncountry_event = {\n  id = t.1\n  option = { name = missing_key_tt }\n}\n"),
            std::vector<std::string>{"missing-localisation 3: localisation key not found: missing_key_tt\n"
                                     "reference field name = missing_key_tt"});
  EXPECT_TRUE(codes_of("namespace = t\ncountry_event = {\n  id = t.1\n  option = { name = known_key }\n}\n").empty());

  // While the workspace is not known whole (its first snapshot being built, or a dependency
  // missing), nothing it may answer.
  const std::string misspelt =
      "namespace = t\ncountry_event = {\n  id = t.1\n  immediate = { my_efect = yes }\n}\n";
  EXPECT_EQ(codes_of(misspelt).size(), 1u);
  DiagnosticInputs incomplete = inputs;
  incomplete.workspace_incomplete = true;
  EXPECT_TRUE(document_diagnostics(path, misspelt, incomplete).empty());
}

}  // namespace
}  // namespace kelm_lsp::workspace_update_tests

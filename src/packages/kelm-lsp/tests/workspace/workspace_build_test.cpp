// The workspace snapshot built from small game and mod roots: which files are indexed, which
// candidates they offer, and that the thread count changes nothing.
#include "kelm_lsp/workspace/workspace_build.h"

#include "kelm_lsp/navigation/missions.h"
#include "kelm_lsp/symbols/symbol_list.h"
#include "support/workspace_roots.h"

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <set>
#include <set>
#include <string>
#include <vector>

namespace kelm_lsp::workspace_build_tests {
namespace {

namespace fs = std::filesystem;

using Roots = testing::WorkspaceRoots;

// "detail|label" of every candidate.
std::vector<std::string> candidate_texts(const WorkspaceSnapshot& snapshot) {
  std::vector<std::string> out;
  for (const CompletionCandidate& c : snapshot.candidates) {
    // These run for each snapshot a test passes in: a candidate inserts exactly its label, at rank
    // 4. They are EXPECT checks because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(c.insert_text, c.label);
    EXPECT_EQ(c.rank, 4);
    out.push_back(c.detail + "|" + c.label);
  }
  return out;
}

// Each case writes its own set of roots, builds one snapshot and checks the index, the candidates
// it must offer and those it must not. A case lists only the candidates it cares about, so others
// may appear without failing it.
TEST(WorkspaceBuild, IndexedFilesAndCandidates) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    // Without a value the index goes unchecked; an empty vector is different and demands that
    // nothing be indexed.
    std::optional<std::vector<std::string>> indexed;  // exactly, when given
    // Each text must occur exactly once, so this list also proves that repeats were merged.
    std::vector<std::string> present;                 // "detail|label"
    std::vector<std::string> absent;
  };
  // The two keys sit on either side of the length limit: the one of 128 characters must be offered
  // and the one of 129 must not.
  const std::string long_key(129, 'k');
  const std::string longest_key(128, 'k');
  // In the case of values that look like tokens, ROOT, IN_LIST, my_value and a.b are offered,
  // while the plain lower-case word owner, the quoted text and the number 1.5 are not. In the last
  // case had_country_flag yields a country flag candidate but set_country_flag = plain must not
  // yield one of that kind.
  const std::vector<Case> cases = {
      {"no script or localisation directory",
       {{"mod/descriptor.mod", "name = \"m\"\n"}, {"mod/common/ideas/x.txt", "my_ideas = { }\n"}},
       std::vector<std::string>{},
       {},
       {}},
      {"script extensions in any case, and only those",
       {{"mod/events/a.TXT", "namespace = a\n"}, {"mod/events/a.text", "namespace = b\n"}, {"mod/events/b.lua", "x = 1\n"}},
       std::vector<std::string>{"mod/events/a.TXT", "mod/events/b.lua"},
       {},
       {}},
      {"only the listed directories and files",
       {{"mod/top.txt", "a = 1\n"},
        {"mod/common/ideas/x.txt", "a = 1\n"},
        {"mod/common/graphicalculturetype.txt", "westerngfx\n"},
        {"mod/localisation/replace/x_l_english.yml", "l_english:\n x_key:0 \"X\"\n"},
        {"mod/common/localisation/y_l_english.yml", "l_english:\n"}},
       std::vector<std::string>{"mod/common/graphicalculturetype.txt", "mod/localisation/replace/x_l_english.yml"},
       {},
       {}},
      {"definitions are one candidate per kind and name",
       {{"mod/common/scripted_effects/e.txt", "my_thing = { add_prestige = 1 }\n"},
        {"mod2/common/scripted_effects/e.txt", "my_thing = { add_prestige = 2 }\n"},
        {"game/common/scripted_triggers/t.txt", "my_thing = { always = yes }\n"},
        {"game/events/e.txt", "namespace = ns\ncountry_event = { id = ns.1 }\n"}},
       std::nullopt,
       {"workspace scripted effect|my_thing", "workspace scripted trigger|my_thing", "workspace event id|ns.1",
        "workspace key|add_prestige"},
       {}},
      {"values that look like tokens",
       {{"mod/events/v.txt", "a = ROOT\nb = owner\nc = { d = my_value }\ne = a.b\nf = \"quoted_value\"\ng = 1.5\n{ IN_LIST }\n"}},
       std::nullopt,
       {"workspace scalar value|ROOT", "workspace scalar value|my_value", "workspace scalar value|a.b",
        "workspace scalar value|IN_LIST"},
       {"workspace scalar value|owner", "workspace scalar value|quoted_value", "workspace scalar value|1.5"}},
      {"a key used in several files and mods is one candidate",
       {{"mod/events/a.txt", "shared_key = 1\nshared_key = 2\n"},
        {"mod/events/b.txt", "other = { shared_key = 3 }\n"},
        {"mod2/decisions/c.txt", "shared_key = 4\n"}},
       std::nullopt,
       {"workspace key|shared_key", "workspace key|other"},
       {}},
      {"key lengths",
       {{"mod/events/k.txt", long_key + " = 1\n" + longest_key + " = 1\n"}},
       std::nullopt,
       {"workspace key|" + longest_key},
       {"workspace key|" + long_key}},
      {"flags of every kind",
       {{"mod/events/f.txt",
         "set_heir_flag = h_flag\nhas_ruler_flag = r_flag\nclr_global_flag = g_flag\nhad_country_flag = c_flag\n"
         "set_consort_flag = co_flag\nset_permanent_province_flag = p_flag\nset_country_flag = plain\n"}},
       std::nullopt,
       {"workspace heir flag|h_flag", "workspace ruler flag|r_flag", "workspace global flag|g_flag",
        "workspace country flag|c_flag", "workspace consort flag|co_flag", "workspace province flag|p_flag"},
       {"workspace country flag|plain"}},
  };
  // New roots for each case keep the files of one case out of the index of the next.
  for (const Case& c : cases) {
    Roots roots;
    roots.write(c.files);
    const auto snapshot = roots.build();
    // A failure here ends the whole test, not just the case, because the lines below dereference
    // the snapshot.
    ASSERT_TRUE(snapshot && snapshot->workspace) << c.name;
    // The message, with its call of front(), is evaluated only when the expectation fails, and
    // then the list has at least one warning.
    EXPECT_TRUE(snapshot->warnings.empty()) << c.name << ": " << snapshot->warnings.front();
    if (c.indexed) EXPECT_EQ(roots.indexed(*snapshot), *c.indexed) << c.name;
    const auto texts = candidate_texts(*snapshot);
    // The order is by label alone, so equal labels may stand side by side, as my_thing does as an
    // effect and as a trigger.
    EXPECT_TRUE(std::ranges::is_sorted(snapshot->candidates, {}, &CompletionCandidate::label)) << c.name;
    // Counting, rather than searching, catches a name offered twice: add_prestige is used in the
    // effect files of two mods and must still give one candidate.
    for (const std::string& want : c.present)
      EXPECT_EQ(std::ranges::count(texts, want), 1) << c.name << ": " << want;
    for (const std::string& unwanted : c.absent) EXPECT_EQ(std::ranges::count(texts, unwanted), 0) << c.name << ": " << unwanted;
    // Only the first case has two files and an expected index that is given but empty. With
    // nothing indexed, there must be no candidates and no diagnostics either.
    if (c.files.size() == 2 && c.indexed && c.indexed->empty()) {
      EXPECT_TRUE(snapshot->candidates.empty()) << c.name;
      EXPECT_TRUE(snapshot->all_diagnostics.empty()) << c.name;
    }
  }
}

// Every language file names the same keys: each definition keeps its own file and line.
TEST(WorkspaceBuild, LocalisationKeysOfEveryLanguageFile) {
  Roots roots;
  roots.write({{"game/localisation/x_l_english.yml", "l_english:\n k_one:0 \"One\"\n k_two:0 \"Two\"\n"},
               {"game/localisation/x_l_french.yml", "l_french:\n k_two:0 \"Deux\"\n k_one:0 \"Un\"\n"},
               {"mod/localisation/y_l_english.yml", "l_english:\n k_one:0 \"Mine\"\n"}});
  const auto snapshot = roots.build();
  ASSERT_TRUE(snapshot && snapshot->workspace);
  std::vector<std::string> definitions;
  for (const auto& d : snapshot->workspace->index.localisation_definitions)
    definitions.push_back(fmt::format("{} {}:{}", d.key.view(), d.path.view(), d.line));
  const std::vector<std::string> expected = {"k_one localisation/x_l_english.yml:2", "k_two localisation/x_l_english.yml:3",
                                             "k_two localisation/x_l_french.yml:2", "k_one localisation/x_l_french.yml:3",
                                             "k_one localisation/y_l_english.yml:2"};
  EXPECT_EQ(definitions, expected);
  EXPECT_TRUE(snapshot->localisation_keys.contains("k_one"));
  EXPECT_TRUE(snapshot->localisation_keys.contains("k_two"));
  EXPECT_FALSE(snapshot->localisation_keys.contains("k_three"));
}

// One build covers four situations: a game file that stands, a game file replaced by a mod's, a
// mod file with syntax errors, and a file whose name is no valid game path.
TEST(WorkspaceBuild, DiagnosticsDigestsAndWarnings) {
  Roots roots;
  // The game's x.txt has the same stray brace as g.txt, so reading it despite the replacement
  // would leave a diagnostic behind. In the mod's x.txt the second line closes a block that was
  // never opened, and the block of b on the third is never closed.
  roots.write({{"game/events/x.txt", "}\n"},
               {"game/events/g.txt", "}\n"},
               {"mod/events/x.txt", "a = 1\n}\nb = { c = \"\xC3\xA9\" d = 1\n"},
               {"mod/events/bad:name.txt", "a = 1\n"}});
  const auto snapshot = roots.build();
  ASSERT_TRUE(snapshot);
  const fs::path game_file = roots.dir / "game/events/g.txt";
  const fs::path replaced = roots.dir / "game/events/x.txt";
  const fs::path mod_file = roots.dir / "mod/events/x.txt";
  const fs::path unportable = roots.dir / "mod/events/bad:name.txt";

  // Calling at() throws for a path without an entry, so this is only for files that must have
  // diagnostics. The replaced file is checked with contains() instead.
  const auto codes = [&](const fs::path& p) {
    std::vector<std::string> out;
    for (const Diagnostic& d : snapshot->all_diagnostics.at(p)) out.push_back(d.code.value_or("-"));
    return out;
  };
  EXPECT_EQ(codes(game_file), std::vector<std::string>{"unmatched_closing_brace"});
  // The codes come in the order of the text: the stray brace on the second line, then the block
  // left open on the third.
  EXPECT_EQ(codes(mod_file), (std::vector<std::string>{"unmatched_closing_brace", "missing_closing_brace"}));
  EXPECT_EQ(codes(unportable), std::vector<std::string>{"unportable-path"});
  ASSERT_EQ(snapshot->warnings.size(), 1u);
  EXPECT_TRUE(snapshot->warnings[0].starts_with("kelm lsp: not indexing " + unportable.string() + ": invalid game path"))
      << snapshot->warnings[0];
  // Being listed as indexed does not mean being read: the replaced file and the one with the bad
  // name are both here, though neither gets a digest.
  EXPECT_EQ(roots.indexed(*snapshot), (std::vector<std::string>{"game/events/g.txt", "game/events/x.txt",
                                                                "mod/events/bad:name.txt", "mod/events/x.txt"}));
  // The mod's x replaces the game's, which is not read: no diagnostics, no digest.
  EXPECT_EQ(snapshot->replaced_files, std::set<fs::path>{replaced});
  EXPECT_FALSE(snapshot->all_diagnostics.contains(replaced));
  EXPECT_FALSE(snapshot->text_digests.contains(replaced));

  EXPECT_TRUE(snapshot->text_digests.contains(mod_file));
  // The file with the bad name has a diagnostic and a warning, but no digest of its text.
  EXPECT_FALSE(snapshot->text_digests.contains(unportable));
  // Only the game copy is listed under its game path.
  const auto game_copies = snapshot->game_file_diagnostics.copy();
  // The size is asserted first because the next lines dereference begin(). The key is the path
  // within the game root, not the path on disk.
  ASSERT_EQ(game_copies.size(), 1u);
  EXPECT_EQ(game_copies.begin()->first.as_str(), "events/g.txt");
  EXPECT_EQ(game_copies.begin()->second, snapshot->all_diagnostics.at(game_file));
  // The third line holds "é" at byte 11.
  ASSERT_TRUE(snapshot->column_maps.contains(mod_file));
  EXPECT_EQ(snapshot->column_maps.at(mod_file).first_non_ascii(2), 11u);
  EXPECT_FALSE(snapshot->column_maps.at(mod_file).first_non_ascii(0));
}

TEST(WorkspaceBuild, ARootListedTwiceIndexesItsFilesOnce) {
  // Two labels, so the file table sees no conflict; the indexed list drops the repeat.
  Roots roots;
  roots.write({{"game/events/x.txt", "a = 1\n"}});
  // The same directory is given once as the game and once as a mod, so a scan of each target meets
  // the same file twice.
  std::vector<ScanTarget> targets = {{roots.dir / "game", TargetRole::Game}, {roots.dir / "game", TargetRole::Mod}};
  // A null schema is passed, so the build has to work without one.
  const auto snapshot = build_workspace_snapshot_with_schema(targets, nullptr);
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->warnings.empty());
  // Comparing the whole vector proves that the path is there once, not twice.
  EXPECT_EQ(snapshot->workspace->indexed_files, std::vector<fs::path>{roots.dir / "game/events/x.txt"});
}

// The same 72 files are built on one thread and then with the default number of threads. Any
// result that depended on which file finished first could differ between the two.
TEST(WorkspaceBuild, TheSnapshotDoesNotDependOnTheThreadCount) {
  Roots roots;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 24; ++i) {
    const std::string n = std::to_string(i);
    // Each event file calls an effect that nobody defines. Files 0, 5, 10, 15 and 20 also get a
    // stray closing brace, so the diagnostics compared below include syntax errors from several
    // files.
    files.emplace_back("mod/events/e" + n + ".txt",
                       "namespace = ns" + n + "\ncountry_event = { id = ns" + n + ".1 immediate = { undefined_effect_" + n +
                           " = yes set_country_flag = flag_" + n + " } }\n" + (i % 5 == 0 ? "}\n" : ""));
    files.emplace_back("game/common/scripted_effects/s" + n + ".txt", "effect_" + n + " = { add_prestige = " + n + " }\n");
    files.emplace_back("mod2/localisation/l" + n + "_l_english.yml", "l_english:\n key_" + n + ":0 \"T\"\n");
  }
  roots.write(files);
  std::shared_ptr<const WorkspaceSnapshot> one;
  // Parallel work started inside an arena of one slot runs on a single thread. The call returns
  // only after the lambda has finished, so the snapshot is set by the time it is compared.
  tbb::task_arena(1).execute([&] { one = roots.build(); });
  const auto many = roots.build();
  ASSERT_TRUE(one && many);
  EXPECT_EQ(one->candidates, many->candidates);
  EXPECT_EQ(one->warnings, many->warnings);
  EXPECT_TRUE(one->workspace == many->workspace);
  EXPECT_EQ(one->all_diagnostics, many->all_diagnostics);
  EXPECT_EQ(one->finding_diagnostics, many->finding_diagnostics);
  EXPECT_EQ(one->text_digests, many->text_digests);
  EXPECT_EQ(one->column_maps, many->column_maps);
  EXPECT_EQ(one->game_file_diagnostics.copy(), many->game_file_diagnostics.copy());
  // Two empty maps would also be equal, so this makes sure that the comparison of diagnostics had
  // something to compare.
  EXPECT_FALSE(many->all_diagnostics.empty());
  // There is one key in each of the 24 localisation files, so a smaller number would mean that
  // definitions were lost when the files' results were joined.
  EXPECT_EQ(many->workspace->index.localisation_definitions.size(), 24u);
}

// The snapshot keeps only the scopes that missions are read from, renumbered; each mission file
// after event files (whose scopes go) and with blocks below its missions (which go too) must
// give the same series and missions, at the same lines, as the file indexed whole.
TEST(WorkspaceBuild, MissionsReadTheSameFromTheScopesKept) {
  Roots roots;
  const std::string events = "namespace = a\ncountry_event = {\n\tid = a.1\n\ttrigger = { tag = FRA }\n"
                             "\toption = { name = a.1.a }\n}\n";
  const std::string first_missions =
      "me_series = {\n\tslot = 1\n\tpotential = { tag = FRA }\n"
      "\tme_first = {\n\t\ticon = x\n\t\ttrigger = { adm = 3 }\n\t\teffect = { if = { limit = { a = b } } }\n\t}\n"
      "\tme_second = {\n\t\trequired_missions = { me_first }\n\t}\n}\n"
      "other_series = {\n\tpotential_on_load = { always = yes }\n\tme_third = { icon = y }\n}\n";
  const std::string second_missions = "late_series = {\n\tme_fourth = {\n\t\ttrigger = { always = yes }\n\t}\n}\n";
  roots.write({{"game/events/a.txt", events},
               {"mod/events/b.txt", events},
               {"mod/missions/m.txt", first_missions},
               {"mod/missions/z.txt", second_missions}});
  const auto snapshot = roots.build();
  ASSERT_TRUE(snapshot);
  // "path line name level" of every mission series and mission.
  std::vector<std::string> found;
  // The visitor is called for symbols of other containers too; the filter keeps mission series and
  // missions, in the order in which they are visited.
  visit_index_symbols(snapshot->workspace->index, [&](std::string_view name, std::string_view, std::string_view path,
                                                      std::uint64_t line, std::uint64_t, SymbolContainer container) {
    if (container == SymbolContainer::MissionSeries || container == SymbolContainer::Mission)
      found.push_back(fmt::format("{} {} {} {}", path, line, name,
                                  container == SymbolContainer::Mission ? "mission" : "series"));
  });
  EXPECT_EQ(found, (std::vector<std::string>{
                       "missions/m.txt 1 me_series series", "missions/m.txt 4 me_first mission",
                       "missions/m.txt 9 me_second mission", "missions/m.txt 13 other_series series",
                       "missions/m.txt 15 me_third mission", "missions/z.txt 1 late_series series",
                       "missions/z.txt 2 me_fourth mission"}));
  // A lookup by name must lead to the same line as the walk above, so both ways of reading the
  // kept scopes agree.
  const auto second = mission_definitions(snapshot->workspace->index, "me_second");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0]->line, 9u);
  // Each kept scope names its own position, and its parent one before it.
  const auto& scopes = snapshot->workspace->index.scopes;
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    // Dropping the event scopes shifts those after them. A scope that kept its old number would no
    // longer match its place, and a lookup by id would reach the wrong scope.
    EXPECT_EQ(scopes[i].id, i);
    // A top-level scope has no parent. For the others the strict comparison rules out cycles, so a
    // walk up through the parents must end.
    if (scopes[i].parent) {
      EXPECT_LT(*scopes[i].parent, i);
    }
  }
}

// The flag is set before the build starts, and the result must then be null rather than a partly
// filled snapshot. The options hold a pointer to the flag, so it has to outlive the call.
TEST(WorkspaceBuild, AnAbandonedBuildGivesNothing) {
  Roots roots;
  roots.write({{"mod/events/x.txt", "a = 1\n"}});
  const std::atomic<bool> abandoned{true};
  EXPECT_EQ(build_workspace_snapshot_with_schema(roots.targets, nullptr, SnapshotBuildOptions{{}, &abandoned}), nullptr);
}

}  // namespace
}  // namespace kelm_lsp::workspace_build_tests

// How `merge` turns its arguments into the analysis request: exclusions, the project file that
// receives interactive answers, the conflict prompt, overrides, workers and the fingerprint's
// identity lines.
#include "kelm_cli/cli/handler/merge/playset_fingerprint.h"
#include "kelm_cli/cli/handler/merge/prepare_merge.h"
#include "kelm/merge/analyze/merge_workers.h"
#include "testing/scoped_cwd.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

namespace kelm_cli::cli::handler::merge {
namespace {

using kelm::input::inspect::DetectedPlaysetMod;
using kelm::input::request::InputSource;
using kelm::testing::TempDir;

// Sets only the position and the id, the two fields an exclusion can match.
DetectedPlaysetMod playset_mod(std::uint64_t position, std::string id) {
  DetectedPlaysetMod mod;
  mod.position = position;
  mod.id = std::move(id);
  return mod;
}

// Values are matched like repair selectors, but the result is a set of positions, so order and
// repeats vanish: `#3` and `333` name the same mod and give {3}. One value without a match refuses
// the whole list.
TEST(MergeExclusions, PositionsAndIds) {
  const std::vector<DetectedPlaysetMod> mods = {playset_mod(1, "111"), playset_mod(2, "Alpha"), playset_mod(3, "333")};
  struct Case {
    std::vector<std::string> values;
    std::set<std::uint64_t> positions;
    std::string rejected;  // the value named in the error, when refused
  } cases[] = {
      {{"#3"}, {3}, ""},
      {{"#+3"}, {3}, ""},
      {{"#3", "333"}, {3}, ""},
      {{"Alpha", "#1"}, {1, 2}, ""},
      {{"#003"}, {3}, ""},
      {{"#-3"}, {}, "#-3"},
      {{"#"}, {}, "#"},
      {{"#+"}, {}, "#+"},
      {{"#++3"}, {}, "#++3"},
      {{"#3x"}, {}, "#3x"},
      {{"# 3"}, {}, "# 3"},
      {{"#4"}, {}, "#4"},
      {{"#18446744073709551616"}, {}, "#18446744073709551616"},
      {{"alpha"}, {}, "alpha"},
      {{"#1", "nope", "#9"}, {}, "nope"},
  };
  for (const Case& c : cases) {
    const auto positions = excluded_positions(c.values, mods);
    if (c.rejected.empty()) {
      // Reading error() is only valid on a failed result. gtest evaluates the streamed part only
      // when the check fails, so it is not reached for a good one.
      ASSERT_TRUE(positions.has_value()) << c.values.front() << ": " << positions.error();
      EXPECT_EQ(*positions, c.positions);
    } else {
      ASSERT_FALSE(positions.has_value()) << c.values.front();
      // The error names the first value that fails, in the order given: for `#1`, `nope`, `#9` it
      // is `nope`, though `#9` matches nothing either.
      EXPECT_EQ(positions.error(),
                "`--exclude " + c.rejected + "` names no mod of the current EU4 playset; see `kelm input inspect`");
    }
  }
  // With no mods a position is refused, not ignored.
  EXPECT_FALSE(excluded_positions(std::vector<std::string>{"#1"}, {}).has_value());
}

// An explicit config wins even over a project source. Next, a source named exactly kelm.toml is
// used itself. For another source, a kelm.toml that exists in the current directory is taken, and
// failing that the path is kelm.toml beside the source, whether or not it exists yet.
TEST(MergeProjectConfigPath, ChoosesTheFileThatReceivesAnswers) {
  TempDir dir;
  const auto playsets = dir / "playsets";
  std::filesystem::create_directories(playsets);
  const auto project = dir.write("proj/kelm.toml", "");
  const auto cwd_with_project = dir / "with";
  dir.write("with/kelm.toml", "");
  const auto cwd_without = dir / "without";
  std::filesystem::create_directories(cwd_without);

  arg::MergeArgs explicit_config;
  explicit_config.config = "/etc/custom.toml";
  arg::MergeArgs plain;
  struct Case {
    // A reference, so the two MergeArgs above have to outlive the table.
    const arg::MergeArgs& args;
    std::filesystem::path source;
    std::filesystem::path cwd;
    std::filesystem::path expected;
  } cases[] = {
      {explicit_config, project, cwd_with_project, "/etc/custom.toml"},
      {plain, project, cwd_with_project, project},
      {plain, playsets / "dlc_load.json", cwd_with_project, cwd_with_project / "kelm.toml"},
      {plain, playsets / "dlc_load.json", cwd_without, playsets / "kelm.toml"},
      {plain, "dlc_load.json", cwd_without, "./kelm.toml"},
      // Only the exact file name makes a project.
      {plain, dir / "proj" / "Kelm.toml", cwd_without, dir / "proj" / "kelm.toml"},
  };
  // The bare source `dlc_load.json` has no parent directory, which gives `./kelm.toml`. Paths
  // compare element by element, so a plain `kelm.toml` would not be equal to it.
  for (const Case& c : cases) {
    // The current directory is an input of the rule, so each round enters its own and holds the
    // guard for that round only.
    const kelm::testing::ScopedCurrentDir in(c.cwd);
    EXPECT_EQ(project_config_path(c.args, InputSource::from_path(c.source)), c.expected) << c.source;
  }
}

// The simple prompt does not depend on terminals, but the dialog does: with only cli_prompt set
// the result is SimplePrompt, and with all four flags false it is None.
TEST(MergeConflictPrompt, NonInteractiveOrConfirmWinThenCliPromptThenTheDialogAtTerminals) {
  struct Case {
    bool non_interactive;
    bool confirm;
    bool cli_prompt;
    // Handed in as a flag, so each row gives the same result wherever the test runs.
    bool terminals;
    ConflictPrompt expected;
  } cases[] = {
      {true, false, true, true, ConflictPrompt::None},
      {true, false, false, true, ConflictPrompt::None},
      {false, true, false, true, ConflictPrompt::None},  // --confirm asks nothing at all
      {false, true, true, true, ConflictPrompt::None},
      {false, false, true, false, ConflictPrompt::SimplePrompt},
      {false, false, true, true, ConflictPrompt::SimplePrompt},
      {false, false, false, true, ConflictPrompt::TerminalDialog},
      {false, false, false, false, ConflictPrompt::None},
  };
  for (const Case& c : cases) {
    arg::MergeArgs args;
    args.non_interactive = c.non_interactive;
    args.confirm = c.confirm;
    args.cli_prompt = c.cli_prompt;
    EXPECT_EQ(choose_conflict_prompt(args, c.terminals), c.expected)
        << c.non_interactive << c.confirm << c.cli_prompt << c.terminals;
  }
}

// An identity becomes `steam-acf:` and its three numbers joined by colons. The input order is
// kept, with mod_b ahead of mod_a, and the largest 64-bit number is printed in full, without a
// sign.
TEST(MergeFingerprint, WorkshopIdentityLines) {
  using kelm::playset::steam::SteamId;
  using kelm::playset::steam::WorkshopInstallIdentity;
  const WorkshopInstallIdentity identity{236850, SteamId::from_str("1234").value(),
                                         SteamId::from_str("18446744073709551615").value()};
  EXPECT_EQ(workshop_identity_lines({{"mod_b", identity}, {"mod_a", identity}}),
            (std::vector<std::pair<std::string, std::string>>{
                {"mod_b", "steam-acf:236850:1234:18446744073709551615"},
                {"mod_a", "steam-acf:236850:1234:18446744073709551615"}}));
  EXPECT_TRUE(workshop_identity_lines({}).empty());
}

// A run that may not ask gets neither a conflict handler nor a path for storing answers. With the
// simple prompt both are set, and the path is the project file that was given as the source.
TEST(PrepareMerge, ProjectInputOptions) {
  TempDir dir;
  const auto project = dir.write("play/kelm.toml",
                                 "[[overrides]]\nmod = \"a\"\ndep = \"b\"\n\n[[overrides]]\nmod = \"c\"\ndep = \"d\"\n");
  arg::MergeArgs args;
  args.playset_path = project;
  args.out = dir / "merged";
  args.ignore_dep = {{"x", "y"}};
  args.no_game_base = true;
  args.provenance = true;
  args.non_interactive = true;
  const auto prepared = prepare_merge(args, {});
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  const auto& options = prepared->options;
  EXPECT_EQ(options.output_dir, args.out);
  EXPECT_EQ(options.project_path, project);
  EXPECT_FALSE(options.resolution_persist_path.has_value());
  EXPECT_EQ(options.conflict_handler, nullptr);
  using kelm::project::DepOverrideSource;
  // Overrides from the file come first, in file order, followed by those of ignore_dep. Each keeps
  // its origin: a/b and c/d are Config, x/y is Cli.
  EXPECT_EQ(options.dep_overrides,
            (std::vector<kelm::project::AppliedDepOverride>{{"a", "b", DepOverrideSource::Config},
                                                            {"c", "d", DepOverrideSource::Config},
                                                            {"x", "y", DepOverrideSource::Cli}}));
  // No job count is set yet, so the default applies; the second run below sets 3 and gets 3.
  EXPECT_EQ(options.workers, kelm::merge::analyze::default_merge_workers());
  EXPECT_FALSE(options.use_game_base);
  EXPECT_TRUE(options.provenance);
  EXPECT_TRUE(prepared->request.source.is_project());

  // The same arguments are reused, so the source and overrides stay and only the prompt and the
  // job count differ.
  args.non_interactive = false;
  args.cli_prompt = true;
  args.jobs = 3;
  const auto prompted = prepare_merge(args, {});
  ASSERT_TRUE(prompted.has_value()) << prompted.error();
  EXPECT_NE(prompted->options.conflict_handler, nullptr);
  EXPECT_EQ(prompted->options.resolution_persist_path, project);
  EXPECT_EQ(prompted->options.workers, 3u);
}

// Exclusions refer to the current playset, so giving them with a source is refused even though the
// file is a valid, empty project. A config that does not parse also ends the preparation, with the
// cause after a fixed prefix.
TEST(PrepareMerge, RefusalsBeforeAnyWork) {
  TempDir dir;
  arg::MergeArgs with_source;
  with_source.playset_path = dir.write("kelm.toml", "");
  with_source.exclude = {"#1"};
  EXPECT_EQ(prepare_merge(with_source, {}).error(),
            "`--exclude` selects mods of the current EU4 playset; omit INPUT_SOURCE");

  arg::MergeArgs broken;
  // The table header lacks its second closing bracket, which makes the file invalid TOML.
  broken.playset_path = dir.write("broken/kelm.toml", "[[overrides]\n");
  const auto failed = prepare_merge(broken, {});
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("failed to parse kelm config ")) << failed.error();
}

}  // namespace
}  // namespace kelm_cli::cli::handler::merge

// MergeArgs::command_line and DataBuildArgs::command_line: exact words, and parsing them back
// gives the same record.
#include "arg/parse_helpers.h"

#include <gtest/gtest.h>

namespace kelm_cli::cli::arg {
namespace {

using Words = std::vector<std::string>;

// Parses the words and takes the T record out of the command variant. DataBuildArgs sits one
// variant deeper, inside DataArgs, so it needs two gets. With no command, the default T lets the
// caller's comparison still run.
template <typename T>
T reparse(const Words& words) {
  const KelmCli cli = testing::cli_of(testing::parse_words(words));
  if (!cli.command) {
    ADD_FAILURE() << "no command";
    return T{};
  }
  if constexpr (std::is_same_v<T, DataBuildArgs>) {
    return std::get<DataBuildArgs>(std::get<DataArgs>(*cli.command).command);
  } else {
    return std::get<T>(*cli.command);
  }
}

TEST(MergeCommandLine, OrderIsFlagsThenRepeatedOptionsWithExcludeLast) {
  MergeArgs a;
  a.playset_path = "./p.json";
  a.out = "./m";
  a.force = true;
  a.confirm = true;
  a.ignore_dep = {{"a", "b"}};
  a.jobs = 4;
  a.exclude = {"x"};
  // The pair a, b becomes the single word a:b, and --exclude follows --jobs at the end.
  EXPECT_EQ(a.command_line(), (Words{"merge", "./p.json", "--out", "./m", "--force", "--confirm", "--ignore-dep",
                                     "a:b", "--jobs", "4", "--exclude", "x"}));

  MergeArgs only_out;
  only_out.out = "./m";
  EXPECT_EQ(only_out.command_line(), (Words{"merge", "--out", "./m"}));
}

// Every field differs from its default, so one that command_line leaves out or the parser misreads
// makes the records unequal.
TEST(MergeCommandLine, EveryFieldSetRoundTrips) {
  MergeArgs a;
  a.playset_path = "my playset.json";
  a.out = "out dir";
  a.force = a.no_game_base = a.include_base = a.gui_scroll_merge = a.ignore_replace_path = true;
  a.provenance = a.confirm = a.non_interactive = a.review_all = a.cli_prompt = true;
  a.exclude = {"123", "#4", ""};
  a.ignore_dep = {{"a", "b"}, {"c d", "e"}};
  a.config = "k.toml";
  a.jobs = 12;
  a.review_json = "review.json";
  const Words words = a.command_line();
  EXPECT_EQ(words.back(), "");
  EXPECT_EQ(words[words.size() - 2], "--exclude");
  // The parser also accepts this spelling for non_interactive, but command_line must write the
  // other one.
  EXPECT_EQ(std::count(words.begin(), words.end(), "--no-interactive"), 0);
  EXPECT_EQ(reparse<MergeArgs>(words), a);
}

TEST(MergeCommandLine, PathsThatAreNotUtf8AreShownWithReplacementCharacters) {
  MergeArgs a;
  // The byte 0xFF is not valid UTF-8 and comes out as U+FFFD, the bytes EF BF BD. The original
  // path cannot be recovered from that, so there is no round trip here.
  a.out = std::filesystem::path("m\xff");
  EXPECT_EQ(a.command_line(), (Words{"merge", "--out", "m\xEF\xBF\xBD"}));
}

TEST(DataBuildCommandLine, RequiredWordsAlwaysAndOptionalOnesInFieldOrder) {
  DataBuildArgs a;
  // game_version is left alone, yet --game-version auto is written: the default is spelled out in
  // the words.
  a.game_name = "eu4";
  a.from_game_path = "/games/eu4";
  EXPECT_EQ(a.command_line(),
            (Words{"data", "build", "eu4", "--from-game-path", "/games/eu4", "--game-version", "auto"}));

  a.game_version = "1.37.5";
  a.install = true;
  a.output_dir = "/dist/data";
  a.release_asset = true;
  a.profile_out = "/tmp/my profile.json";
  const Words all = a.command_line();
  EXPECT_EQ(all, (Words{"data", "build", "eu4", "--from-game-path", "/games/eu4", "--game-version", "1.37.5",
                        "--install", "--output-dir", "/dist/data", "--release-asset", "--profile-out",
                        "/tmp/my profile.json"}));
  EXPECT_EQ(reparse<DataBuildArgs>(all), a);
}

TEST(DataBuildCommandLine, RoundTripsWithoutOptionalWords) {
  DataBuildArgs a;
  a.game_name = "eu4";
  // The blanks need no quoting, since the path travels as one word.
  a.from_game_path = "/path with spaces/eu4";
  a.release_asset = true;
  EXPECT_EQ(reparse<DataBuildArgs>(a.command_line()), a);
}

}  // namespace
}  // namespace kelm_cli::cli::arg

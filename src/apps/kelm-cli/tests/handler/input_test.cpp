// `input inspect` and `input repair` on inspections and summaries made here, and the mod
// selectors of repair.
#include "kelm_cli/cli/handler/input/inspect.h"
#include "kelm_cli/cli/handler/input/open_workshop_pages.h"
#include "kelm_cli/cli/handler/input/repair.h"
#include "kelm_cli/cli/handler/input/repair_candidates.h"
#include "testing/fake_opener.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace kelm_cli::cli::handler::input {
namespace {

namespace inspect = kelm::input::inspect;
namespace resolve = kelm::input::resolve;
using arg::OutputFormatArg;

// Builds a playset mod whose name follows from its position, so position 2 is "Mod 2" in the
// expected texts. A source_error marks the mod as broken for both commands under test, and leaving
// it out gives a usable mod. The Workshop id is optional because an absent id and an empty or
// malformed one are different inputs.
inspect::DetectedPlaysetMod mod(std::uint64_t position, std::string id, std::optional<std::string> workshop_id,
                                std::optional<std::string> source_error = std::nullopt) {
  inspect::DetectedPlaysetMod m;
  m.position = position;
  m.id = std::move(id);
  m.name = "Mod " + std::to_string(position);
  m.workshop_id = std::move(workshop_id);
  m.source_error = std::move(source_error);
  return m;
}

// Three mods: a usable one, a broken Workshop item and a broken local mod.
inspect::CurrentEu4Input three_mod_input() {
  inspect::CurrentEu4Input input;
  // Set by hand, not derived from the mods, so a test can swap the readiness without touching the
  // list.
  input.readiness = inspect::InputReadiness::ReadyWithOmissions;
  input.game.version = "1.37.5";
  input.game.install_path = "/games/eu4";
  input.base_data = {inspect::BaseDataState::Ready, "1.37.5", "installed"};
  // Positions count from 1 while the vector counts from 0: `mods[1]` is the mod printed as #2.
  input.playset = inspect::DetectedPlayset{"Current EU4 playset", "/user/dlc_load.json",
                                           {mod(1, "111", "111"), mod(2, "222", "222", "item is not downloaded"),
                                            mod(3, "local", std::nullopt, "descriptor is missing")}};
  // The first issue carries an action and the second does not. The text and JSON tests rely on
  // this order to check both forms.
  input.issues.push_back({"workshop_mod_unavailable_2", "Workshop mod Mod 2 is not ready", "item is not downloaded",
                          "Repair or redownload this Workshop item in Steam."});
  input.issues.push_back({"custom", "Something to know", "no action needed", std::nullopt});
  return input;
}

// Result and output of one command run, kept together so that a test can check that a failure
// printed nothing.
struct Printed {
  CommandResult result;
  std::string out;
};

Printed print(const inspect::CurrentEu4Input& input, OutputFormatArg format) {
  std::ostringstream out;
  CommandResult r = print_current_input(input, format, out);
  return {std::move(r), out.str()};
}

// Compares the whole text, which fixes order, indentation and the last newline. An issue's action
// gets a line of its own only when there is one. The exit code is 0 although two of three mods are
// broken, because the readiness is ReadyWithOmissions.
TEST(InputInspect, TextListsGameBaseDataModsAndIssues) {
  const Printed p = print(three_mod_input(), OutputFormatArg::Text);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.out,
            "readiness: ready_with_omissions\n"
            "game: Europa Universalis IV 1.37.5\n"
            "base_data: ready installed\n"
            "playset: Current EU4 playset (3 mods) /user/dlc_load.json\n"
            "  #1 111 Mod 1 [ok]\n"
            "  #2 222 Mod 2 [cannot_analyze: item is not downloaded]\n"
            "  #3 local Mod 3 [cannot_analyze: descriptor is missing]\n"
            "issues:\n"
            "  - Workshop mod Mod 2 is not ready: item is not downloaded\n"
            "    action: Repair or redownload this Workshop item in Steam.\n"
            "  - Something to know: no action needed\n");
}

TEST(InputInspect, TextWithoutPlaysetVersionOrIssues) {
  inspect::CurrentEu4Input input;
  input.readiness = inspect::InputReadiness::Ready;
  // The middle value does not reach the text: three_mod_input sets it to "1.37.5", and its line
  // still reads `base_data: ready installed`.
  input.base_data = {inspect::BaseDataState::Stale, std::nullopt, "snapshot digest differs"};
  EXPECT_EQ(print(input, OutputFormatArg::Text).out,
            "readiness: ready\n"
            "game: Europa Universalis IV <unknown version>\n"
            "base_data: stale snapshot digest differs\n"
            "playset: <none>\n"
            "issues: none\n");
}

// A blocked input is a completed command with exit code 2, not an error, and its report is still
// printed.
TEST(InputInspect, OnlyABlockedInputExitsTwoInEitherFormat) {
  const std::vector<std::pair<inspect::InputReadiness, int>> cases = {
      {inspect::InputReadiness::Ready, 0},
      {inspect::InputReadiness::ReadyWithOmissions, 0},
      {inspect::InputReadiness::Blocked, 2},
  };
  for (const auto& [readiness, code] : cases) {
    // A fresh copy in each round with only the readiness changed. The broken mods and issues stay
    // even under Ready, so the exit code has to come from the readiness and not from counting
    // them.
    inspect::CurrentEu4Input input = three_mod_input();
    input.readiness = readiness;
    for (OutputFormatArg format : {OutputFormatArg::Text, OutputFormatArg::Json}) {
      const Printed p = print(input, format);
      // The casts print the enum values as numbers, so a failure names the pair that broke.
      EXPECT_EQ(p.result, code) << static_cast<int>(readiness) << " " << static_cast<int>(format);
      EXPECT_FALSE(p.out.empty());
    }
  }
}

// Absent values follow two rules: a missing sourceError or recovery is written as null, while an
// issue without an action has no such key at all.
TEST(InputInspect, JsonHasCamelCaseKeysAndLeavesOutAMissingAction) {
  inspect::CurrentEu4Input input = three_mod_input();
  input.readiness = inspect::InputReadiness::Blocked;
  const Printed p = print(input, OutputFormatArg::Json);
  // Checked on the raw text, because parsing ignores whitespace after the document.
  ASSERT_TRUE(p.out.ends_with("}\n")) << p.out;
  const auto doc = nlohmann::ordered_json::parse(p.out);
  EXPECT_EQ(doc["readiness"], "blocked");
  EXPECT_EQ(doc["game"]["installPath"], "/games/eu4");
  EXPECT_EQ(doc["playset"]["mods"][1]["sourceError"], "item is not downloaded");
  EXPECT_TRUE(doc["playset"]["mods"][0]["sourceError"].is_null());
  EXPECT_EQ(doc["issues"][0]["action"], "Repair or redownload this Workshop item in Steam.");
  // The document is const, and the const operator[] of nlohmann::json must not be given an absent
  // key, so absence is tested with contains.
  EXPECT_FALSE(doc["issues"][1].contains("action"));
  EXPECT_TRUE(doc["recovery"].is_null());
  EXPECT_NE(p.out.find("\n  \"game\": {\n    \"name\""), std::string::npos) << "two-space indentation";
}

// The byte 0xff cannot occur in UTF-8, so the path has no valid JSON form. The command returns an
// error in place of an exit code, and nothing has been written by then.
TEST(InputInspect, JsonOfAPathThatIsNotUtf8FailsTheCommand) {
  inspect::CurrentEu4Input input;
  input.game.install_path = "/games/\xff";
  const Printed p = print(input, OutputFormatArg::Json);
  // The conversion to bool tells success from failure, not zero from non-zero. A blocked input
  // compares equal to 2, whereas here there is an error to read.
  ASSERT_FALSE(p.result);
  EXPECT_EQ(p.result.error().display(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(p.out, "");
}

// A name that is missing or all whitespace gives way to the id. Any other name is printed as it
// stands, so " Spaced " leaves two spaces before `path=`. An absent steam_id or descriptor_error
// is left out, while a missing path and an unresolved root get placeholders.
TEST(InputInspectSource, SummaryShowsNamesSteamIdsPathsAndDescriptorErrors) {
  resolve::InputSummary summary;
  summary.source_path = "/user/dlc_load.json";
  summary.mods = {
      {"111", "Named", "111", "/ws/111", std::nullopt},
      {"222", "  \t", "222", std::nullopt, "descriptor.mod: missing name"},
      {"local", std::nullopt, std::nullopt, "/mods/local", std::nullopt},
      {"spaced", " Spaced ", std::nullopt, "/mods/spaced", std::nullopt},
  };
  EXPECT_EQ(input_summary_text(summary),
            "input: /user/dlc_load.json\n"
            "game: eu4\n"
            "game_root: <unresolved>\n"
            "mods:\n"
            "  - id=111 name=Named steam_id=111 path=/ws/111\n"
            "  - id=222 name=222 steam_id=222 path=<missing> descriptor_error=descriptor.mod: missing name\n"
            "  - id=local name=local path=/mods/local\n"
            "  - id=spaced name= Spaced  path=/mods/spaced\n");
  // The same summary is changed in place: with a root the placeholder goes, and the `mods:`
  // heading stays with nothing under it.
  summary.game_root = "/games/eu4";
  summary.mods.clear();
  EXPECT_EQ(input_summary_text(summary),
            "input: /user/dlc_load.json\ngame: eu4\ngame_root: /games/eu4\nmods:\n");
}

TEST(InputInspectSource, JsonFailsBeforeResolvingAnything) {
  std::ostringstream out;
  // The file does not exist: resolving it would fail with another message.
  const CommandResult r = inspect_source("/no/such/kelm.toml", OutputFormatArg::Json, dispatch::Config{}, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "`--format json` describes the current EU4 input; omit INPUT_SOURCE");
  EXPECT_EQ(out.str(), "");
}

// The file exists but is not JSON, so the error comes from resolving the source. The test asks for
// some message, not for a fixed wording.
TEST(InputInspectSource, AResolutionErrorFailsTheCommand) {
  kelm::testing::TempDir dir;
  dir.write("dlc_load.json", "not json");
  std::ostringstream out;
  const CommandResult r = inspect_source(dir / "dlc_load.json", OutputFormatArg::Text, dispatch::Config{}, out);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().display().empty());
  EXPECT_EQ(out.str(), "");
}

// A mod is a candidate exactly when it has a source error. A Workshop id that is not all digits
// does not drop the candidate, only its id, so the mod is then treated like a local one. This is
// stricter than position selectors, which accept `#+3`.
TEST(RepairCandidates, OnlyBrokenModsAndOnlyAllDigitWorkshopIds) {
  const std::vector<inspect::DetectedPlaysetMod> mods = {
      mod(1, "a", "100"),                  // usable: never a candidate
      mod(2, "b", "200", "broken"),        // digits
      mod(3, "c", " 300", "broken"),       // leading space
      mod(4, "d", "+400", "broken"),       // sign
      mod(5, "e", "", "broken"),           // empty
      mod(6, "f", std::nullopt, "broken"), // none
      mod(7, "g", "7x", "broken"),
  };
  // The values are id, name, error, Workshop id and position. Mods 2 to 7 appear in input order,
  // and 200 is the one Workshop id that is kept.
  const std::vector<RepairCandidate> expected = {
      {"b", "Mod 2", "broken", "200", 2},        {"c", "Mod 3", "broken", std::nullopt, 3},
      {"d", "Mod 4", "broken", std::nullopt, 4}, {"e", "Mod 5", "broken", std::nullopt, 5},
      {"f", "Mod 6", "broken", std::nullopt, 6}, {"g", "Mod 7", "broken", std::nullopt, 7},
  };
  EXPECT_EQ(repair_candidates(mods), expected);
  EXPECT_TRUE(repair_candidates(std::vector{mod(1, "a", "1")}).empty());
}

// Text after `#` is read as an unsigned 64-bit position, with an optional plus sign and leading
// zeros allowed. Without `#` the selector must equal an id exactly. Hence `#3` gives "third" and
// `3` gives the mod at position 1.
TEST(RepairSelectors, EachSelectorDesignatesOneModOrFails) {
  // Mod "3" has id 3 but sits at position 1; position 3 holds "third"; a mod sits at the
  // largest position so that a number past 64 bits cannot wrap onto it.
  const std::vector<inspect::DetectedPlaysetMod> mods = {
      mod(1, "3", "31"),
      mod(2, "1804289844", "1804289844", "broken"),
      mod(3, "third", std::nullopt),
      mod(UINT64_MAX, "last", "9"),
  };
  const std::string none = "names no mod of the current EU4 playset; see `kelm input inspect`";
  // An empty second value means that the selector must be refused; no mod above has an empty id.
  // `#18446744073709551616` is one past the largest position, so a parser that clamped on overflow
  // would wrongly reach "last".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"#3", "third"},
      {"#+3", "third"},
      {"#03", "third"},
      {"#18446744073709551615", "last"},
      {"3", "3"},  // digits without "#" are an id, not a position
      {"1804289844", "1804289844"},
      {"#-3", ""},
      {"#3x", ""},
      {"#x", ""},
      {"#", ""},
      {"#+", ""},
      {"#18446744073709551616", ""},
      {"#99999999999999999999999", ""},
      {"Third", ""},  // ids compare exactly
      {" third", ""},
  };
  for (const auto& [selector, id] : cases) {
    auto selected = select_repair_targets(std::vector{selector}, mods);
    if (id.empty()) {
      ASSERT_FALSE(selected) << selector;
      EXPECT_EQ(selected.error(), "`" + selector + "` " + none);
    } else {
      ASSERT_TRUE(selected) << selector << ": " << selected.error();
      // ASSERT and not EXPECT, because front() on an empty vector is undefined.
      ASSERT_EQ(selected->size(), 1u);
      EXPECT_EQ(selected->front().id, id) << selector;
    }
  }
}

// Targets come back in the order asked and repeats are kept: `b` and `#2` are the same mod and
// give two entries. One selector without a match fails the whole call.
TEST(RepairSelectors, KeepOrderAndDuplicatesAndNameTheFirstFailure) {
  const std::vector<inspect::DetectedPlaysetMod> mods = {mod(1, "a", "10"), mod(2, "b", "20", "broken")};
  auto selected = select_repair_targets(std::vector<std::string>{"b", "#1", "#2"}, mods);
  ASSERT_TRUE(selected);
  // A usable mod may be named too. Its candidate then has no error, unlike those of
  // repair_candidates, which are picked for having one.
  const std::vector<RepairCandidate> expected = {
      {"b", "Mod 2", "broken", "20", 2}, {"a", "Mod 1", std::nullopt, "10", 1}, {"b", "Mod 2", "broken", "20", 2}};
  EXPECT_EQ(*selected, expected);

  // Both `#9` and `zz` match nothing, and the error names `#9` because it comes first.
  auto failed = select_repair_targets(std::vector<std::string>{"a", "#9", "zz"}, mods);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("`#9` names no mod")) << failed.error();

  auto without_playset = select_repair_targets(std::vector<std::string>{"a"}, {});
  ASSERT_FALSE(without_playset);
  EXPECT_TRUE(without_playset.error().starts_with("`a` names no mod")) << without_playset.error();
}

// Runs print_repair with the given selectors, where an empty list asks for every broken mod.
// Opening pages is off by default, so the tests that only look at the list start no external
// program.
Printed repair(const inspect::CurrentEu4Input& input, std::vector<std::string> mods, bool open = false) {
  std::ostringstream out;
  CommandResult r = print_repair(arg::InputRepairArgs{open, std::move(mods)}, input, out);
  return {std::move(r), out.str()};
}

TEST(InputRepair, ListsBrokenModsWithTheirPagesOrTheirOwnRepair) {
  const Printed p = repair(three_mod_input(), {});
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.out,
            "#2 222 Mod 2: item is not downloaded\n"
            "  https://steamcommunity.com/sharedfiles/filedetails/?id=222\n"
            "#3 local Mod 3: descriptor is missing\n"
            "  not a Workshop item; repair it outside Steam\n");
}

// Naming a mod lists it even without a source error; as there is no error text to show, the reason
// reads `selected`.
TEST(InputRepair, NamedUsableModIsListedAsSelected) {
  const Printed p = repair(three_mod_input(), {"#1"});
  EXPECT_EQ(p.out, "#1 111 Mod 1: selected\n  https://steamcommunity.com/sharedfiles/filedetails/?id=111\n");
}

// A playset with only usable mods and an input without a playset give the same message. Asking to
// open pages changes nothing: the exit code is 0 and no `opened` line follows.
TEST(InputRepair, NothingToRepairIncludesNoPlayset) {
  inspect::CurrentEu4Input usable = three_mod_input();
  // Keeps mod 1, the usable one.
  usable.playset->mods.resize(1);
  for (const inspect::CurrentEu4Input& input : {usable, inspect::CurrentEu4Input{}}) {
    const Printed p = repair(input, {}, true);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.out, "every mod of the current EU4 playset can be analyzed\n");
  }
}

// `111` matches, but `#4` is one past the last position. Selectors are all resolved before the
// first line is written, so the match is not printed either.
TEST(InputRepair, AnUnmatchedSelectorFailsTheCommandBeforePrinting) {
  const Printed p = repair(three_mod_input(), {"111", "#4"});
  ASSERT_FALSE(p.result);
  EXPECT_EQ(p.result.error().display(),
            "`#4` names no mod of the current EU4 playset; see `kelm input inspect`");
  EXPECT_EQ(p.out, "");
}

// Tests put the count in front, as in `opened 2`; the leading space belongs to this constant.
const std::string kOpenedLine =
    " Workshop page(s) in Steam: unsubscribe and subscribe again, wait for the download, then inspect again\n";

// Repeated selectors are not merged, so naming #2 twice starts the opener twice. The local mod has
// no page and is not counted: three targets, two opened.
TEST(InputRepair, OpenStartsTheOpenerOncePerWorkshopTarget) {
  kelm::testing::FakeOpener opener;
  const Printed p = repair(three_mod_input(), {"#2", "local", "#2"}, true);
  EXPECT_EQ(p.result, 0);
  EXPECT_TRUE(p.out.ends_with("  not a Workshop item; repair it outside Steam\n#2 222 Mod 2: item is not downloaded\n"
                              "  https://steamcommunity.com/sharedfiles/filedetails/?id=222\nopened 2" +
                              kOpenedLine))
      << p.out;
  const std::string record = kelm::testing::FakeOpener::record_of("steam://url/CommunityFilePage/222");
  EXPECT_EQ(opener.wait_for_calls(2), (std::vector<std::string>{record, record}));
}

// Targets without a page still make a successful run that reports `opened 0`, unlike a run without
// targets, which prints no such line.
TEST(InputRepair, OpenWithOnlyNonWorkshopTargetsOpensNothing) {
  kelm::testing::FakeOpener opener;
  inspect::CurrentEu4Input input = three_mod_input();
  input.playset->mods[1].workshop_id = "not-a-number";
  const Printed p = repair(input, {}, true);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.out,
            "#2 222 Mod 2: item is not downloaded\n"
            "  not a Workshop item; repair it outside Steam\n"
            "#3 local Mod 3: descriptor is missing\n"
            "  not a Workshop item; repair it outside Steam\n"
            "opened 0" + kOpenedLine);
  EXPECT_TRUE(opener.calls().empty());
}

// The list is written before the opener is started, so a failed start leaves the full list in the
// output and no `opened` line after it.
TEST(InputRepair, AnOpenerThatCannotStartFailsAfterTheList) {
  kelm::testing::TempDir empty;
  kelm::testing::ScopedEnv env;
  // With PATH naming only an empty directory, xdg-open cannot be found, which is the system's
  // error 2.
  env.set("PATH", empty.path().string());
  const Printed p = repair(three_mod_input(), {}, true);
  ASSERT_FALSE(p.result);
  EXPECT_EQ(p.result.error().display(), "cannot start xdg-open: No such file or directory (os error 2)");
  EXPECT_TRUE(p.out.ends_with("repair it outside Steam\n")) << p.out;
}

}  // namespace
}  // namespace kelm_cli::cli::handler::input

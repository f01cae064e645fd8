// Per-file repair planning on small mod files written here.
#include "kelm/repair/plan_file_repairs.h"
#include "kelm/repair/plan_repairs.h"
#include "kelm/game/eu4/script/parser/text_fixes.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/platform/hash/sha256.h"
#include "testing/temp_dir.h"

namespace kelm::repair {
namespace {

using model::game_path::GamePathBuf;
using project::repairs::SourceRepairEntry;
using testing::TempDir;

// Only for literals that parse: the result is dereferenced without a check.
GamePathBuf game_path(std::string_view text) { return *GamePathBuf::parse(text); }

// One planning input: the files on disk and the map that names them. Both live in the same object
// so that the files exist for as long as a test plans over them.
struct Planned {
  TempDir dir;
  PlannedFiles files;

  // Writes the bytes below the temporary directory and registers the written file under its mod
  // and game path. Planning sees only files registered here.
  void add(std::string_view path, std::string_view bytes, std::string mod = "m") {
    files.emplace(std::pair(std::move(mod), game_path(path)), dir.write(path, bytes));
  }
  // Plans over all files added so far. An error fails the test but still yields an empty plan,
  // because a function that returns a value cannot use `ASSERT_TRUE`. Tests that expect an error
  // call `plan_file_repairs` themselves.
  RepairPlan plan(std::span<const SourceRepairEntry> reviewed = {}, bool unsafe = false) const {
    auto planned = plan_file_repairs(reviewed, files, unsafe);
    EXPECT_TRUE(planned.has_value()) << (planned ? "" : planned.error().display());
    return planned ? std::move(*planned) : RepairPlan{};
  }
};

TEST(PlanFileRepairs, CleanFileIsInNeitherList) {
  Planned p;
  p.add("events/a.txt", "a = { b = 1 }\n");
  const RepairPlan plan = p.plan();
  EXPECT_TRUE(plan.files.empty());
  EXPECT_TRUE(plan.unrepaired.empty());
}

TEST(PlanFileRepairs, UnmatchedClosingBraceIsLeftOut) {
  Planned p;
  p.add("events/a.txt", "a = { b = 1 }\n}\nc = 2\n");
  const RepairPlan plan = p.plan();
  ASSERT_EQ(plan.files.size(), 1u);
  const FileRepair& f = plan.files[0];
  EXPECT_EQ(f.bytes_after, "a = { b = 1 }\n\nc = 2\n");
  EXPECT_EQ(f.sha256_before, platform::hash::sha256_hex(f.bytes_before));
  EXPECT_EQ(f.sha256_after, platform::hash::sha256_hex(f.bytes_after));
  ASSERT_EQ(f.notes.size(), 1u);
  // Only the position, the kind and the space after it are pinned; the wording that follows may
  // change without breaking this test.
  EXPECT_TRUE(f.notes[0].starts_with("2:1 [unmatched_closing_brace] ")) << f.notes[0];
  EXPECT_TRUE(plan.unrepaired.empty());
}

TEST(PlanFileRepairs, Windows1252FileKeepsItsEncoding) {
  Planned p;
  // The byte E9 is `é` in Windows-1252 and, followed by a quote, is not valid UTF-8. The stray
  // brace forces a rewrite; without it the file would not be planned and its encoding never
  // tested.
  p.add("events/a.txt", "a = \"caf\xE9\"\n}\n");
  const RepairPlan plan = p.plan();
  ASSERT_EQ(plan.files.size(), 1u);
  // The `é` must come back as the single byte E9, not as the two bytes C3 A9 that UTF-8 uses.
  EXPECT_EQ(plan.files[0].bytes_after, "a = \"caf\xE9\"\n\n");
}

TEST(PlanFileRepairs, Utf16FileWithARepairCannotBeWrittenBack) {
  Planned p;
  const std::string utf8 = "a = 1\n}\n";
  // FF FE is the byte order mark of little-endian UTF-16.
  std::string utf16 = "\xFF\xFE";
  // Widens each character to two bytes, low byte first. This is right only because the text is
  // plain ASCII.
  for (const char c : utf8) {
    utf16 += c;
    utf16 += '\0';
  }
  p.add("events/a.txt", utf16);
  const RepairPlan plan = p.plan();
  // The fault is found, so the file is not simply absent as a clean one would be: it moves to
  // `unrepaired` with a reason.
  EXPECT_TRUE(plan.files.empty());
  ASSERT_EQ(plan.unrepaired.size(), 1u);
  EXPECT_EQ(plan.unrepaired[0].reasons, std::vector<std::string>{"its repairs cannot be written back in its encoding"});
}

TEST(PlanFileRepairs, StaleReviewedRepairOnlyStopsItsFile) {
  Planned p;
  p.add("events/a.txt", "a = 1\n");
  p.add("events/b.txt", "b = 1\n}\n");
  // The edit itself would fit, as byte 0 is the expected `a`; the recorded digest alone makes the
  // entry stale.
  const SourceRepairEntry stale{"m", "events/a.txt", std::string(64, '0'), {{0, 1, "a", "x"}}};
  const RepairPlan plan = p.plan(std::span(&stale, 1));
  ASSERT_EQ(plan.unrepaired.size(), 1u);
  EXPECT_EQ(plan.unrepaired[0].path, game_path("events/a.txt"));
  EXPECT_EQ(plan.unrepaired[0].reasons,
            std::vector<std::string>{"the reviewed repair in kelm.toml is stale: it was reviewed for SHA256 " +
                                     std::string(64, '0') + ", the file now has " +
                                     platform::hash::sha256_hex(std::string_view("a = 1\n"))});
  // The other file is still planned: a stale entry is reported for its own file and does not fail
  // the call.
  ASSERT_EQ(plan.files.size(), 1u);
  EXPECT_EQ(plan.files[0].path, game_path("events/b.txt"));
}

TEST(PlanFileRepairs, ReviewedRepairIsAppliedToACleanFile) {
  Planned p;
  p.add("events/a.txt", "a = 1\n");
  // The edit gives start, end, expected text and replacement. The end is exclusive: in `a = 1` the
  // digit is byte 4, so the range is 4 to 5. The digest matches, so the entry is not stale.
  const SourceRepairEntry entry{"m", "events/a.txt", platform::hash::sha256_hex(std::string_view("a = 1\n")),
                                {{4, 5, "1", "2"}}};
  const RepairPlan plan = p.plan(std::span(&entry, 1));
  ASSERT_EQ(plan.files.size(), 1u);
  EXPECT_EQ(plan.files[0].bytes_after, "a = 2\n");
  EXPECT_EQ(plan.files[0].notes, std::vector<std::string>{"reviewed repair from kelm.toml (1 edit(s))"});
}

TEST(PlanFileRepairs, ReviewedRepairWhoseEditsOverlapEndsThePlanning) {
  Planned p;
  p.add("events/a.txt", "a = 1\n");
  // Each edit matches the text on its own, but bytes 0-2 and 2-4 share the `=` at byte 2. The
  // digest is current, so that the overlap is what gets refused.
  const SourceRepairEntry entry{"m", "events/a.txt", platform::hash::sha256_hex(std::string_view("a = 1\n")),
                                {{0, 3, "a =", ""}, {2, 5, "= 1", ""}}};
  // Called directly because `plan()` would record the expected error as a test failure.
  const auto planned = plan_file_repairs(std::span(&entry, 1), p.files, false);
  ASSERT_FALSE(planned.has_value());
  EXPECT_EQ(planned.error().display(), "repair edits overlap in the original source");
}

// Definition `a` cannot be read with confidence: recovery leaves out its lines 2-3.
constexpr std::string_view kIsolated = "a = {\n\tb = {\n\t\tc = 1\n\td = 2\n}\ne = 1\n";

// The only `}` could close either block. Adding one at 5:1 keeps `d` inside `b`, adding one at 4:2
// makes `d` a sibling of `b`, so the text alone does not settle the meaning. The same file is
// planned twice, with the flag as the only difference.
TEST(PlanFileRepairs, IsolatedDefinitionIsFixedOnlyWithUnsafeFixes) {
  Planned p;
  p.add("events/a.txt", kIsolated);

  const RepairPlan safe = p.plan({}, false);
  EXPECT_TRUE(safe.files.empty());
  ASSERT_EQ(safe.unrepaired.size(), 1u);
  ASSERT_EQ(safe.unrepaired[0].reasons.size(), 1u);
  EXPECT_TRUE(safe.unrepaired[0].reasons[0].starts_with(
      "definition `a` at 2-5 has no trustworthy repair; repairs that could be meant: add a `}` at 5:1, add a `}` at "
      "4:2, leave out the `{` at 2:6"))
      << safe.unrepaired[0].reasons[0];

  const RepairPlan unsafe = p.plan({}, true);
  EXPECT_TRUE(unsafe.unrepaired.empty());
  ASSERT_EQ(unsafe.files.size(), 1u);
  EXPECT_EQ(unsafe.files[0].bytes_after, "a = {\n\td = 2\n}\ne = 1\n");
  ASSERT_EQ(unsafe.files[0].notes.size(), 1u);
  EXPECT_TRUE(unsafe.files[0].notes[0].starts_with("2:2 [missing_closing_brace] left out lines 2-3 "))
      << unsafe.files[0].notes[0];
  EXPECT_TRUE(unsafe.files[0].notes[0].ends_with("(unsafe: definition `a` could not be read with confidence)"))
      << unsafe.files[0].notes[0];
}

TEST(PlanFileRepairs, RepairInsideLinesAnUnsafeFixDropsLeavesOnlyThatFileAsItWas) {
  Planned p;
  // The string opened on line 3 gets its closing quote inside the lines the unsafe fix leaves out.
  p.add("events/a.txt", "a = {\n\tb = {\n\t\tc = \"x\n\td = 2\n}\ne = 1\n");
  p.add("events/b.txt", "b = 1\n}\n");
  const RepairPlan plan = p.plan({}, true);
  ASSERT_EQ(plan.unrepaired.size(), 1u);
  EXPECT_EQ(plan.unrepaired[0].path, game_path("events/a.txt"));
  // Unlike overlapping edits in a reviewed entry, which fail the whole call, an overlap between
  // derived repairs costs only this file.
  EXPECT_EQ(plan.unrepaired[0].reasons, std::vector<std::string>{"its repairs overlap; fix it by hand"});
  ASSERT_EQ(plan.files.size(), 1u);
  EXPECT_EQ(plan.files[0].path, game_path("events/b.txt"));
  EXPECT_EQ(plan.files[0].bytes_after, "b = 1\n\n");
}

TEST(ApplyRepairEdits, EditsThatMeetAreRefusedAndOneStartIsAppliedInListOrder) {
  using game::eu4::script::parser::RepairTextEdit;
  struct Case {
    const char* name;
    // Each edit is replacement, start and length, with offsets into the original text. In
    // "insertion at a range's end", bytes 1-2 (`bc`) go and `x` enters at 3, just past the range,
    // giving `axdef`; at 2 it would be inside and refused.
    std::vector<RepairTextEdit> edits;
    std::optional<std::string> expected;  // none: refused
  };
  const Case cases[] = {
      {"no edits", {}, "abcdef"},
      {"given out of order", {{"Z", 5, 1}, {"A", 0, 1}}, "AbcdeZ"},
      {"adjacent ranges", {{"X", 0, 2}, {"Y", 2, 2}}, "XYef"},
      {"ranges sharing a byte", {{"", 0, 3}, {"", 2, 2}}, std::nullopt},
      {"one range twice", {{"X", 1, 2}, {"Y", 1, 2}}, std::nullopt},
      {"range inside another", {{"", 0, 6}, {"", 2, 1}}, std::nullopt},
      {"insertion at a range's start, listed first", {{"x", 2, 0}, {"", 2, 2}}, std::nullopt},
      {"insertion at a range's start, listed last", {{"", 2, 2}, {"x", 2, 0}}, std::nullopt},
      {"insertion inside a range", {{"", 1, 3}, {"x", 2, 0}}, std::nullopt},
      {"insertion at a range's end", {{"", 1, 2}, {"x", 3, 0}}, "axdef"},
      // Applied in list order, each at the point itself: the one applied last ends up first.
      {"two insertions at one point", {{"x", 3, 0}, {"y", 3, 0}}, "abcyxdef"},
      {"two insertions at one point, listed the other way", {{"y", 3, 0}, {"x", 3, 0}}, "abcxydef"},
  };
  for (const Case& c : cases) {
    // Comparing optionals checks refusal and resulting text in one step.
    EXPECT_EQ(apply_repair_edits("abcdef", c.edits), c.expected) << c.name;
  }
}

// A directory is planned over the files its check reads: loadable content, less the ignore
// patterns. Files the game never loads keep their faults, however plain.
TEST(PlanFileRepairs, DirectoryPlanCoversOnlyTheLoadedScripts) {
  TempDir dir;
  for (const char* path : {"mymod/events/a.txt", "mymod/events/ignored.txt", "mymod/common/x.lua",
                           "mymod/localisation/x_l_english.yml", "mymod/notes.txt", "mymod/#dev/x.txt",
                           "mymod/scratch/events/b.txt"}) {
    // Every file gets the same stray brace, so one that is missing from the plan was left out by
    // selection, not because it was clean.
    dir.write(path, "a = 1\n}\n");
  }
  // The pattern is matched against the path below the mod directory, without `mymod/`.
  const std::string patterns[] = {"events/ignored*"};
  const auto plan = plan_directory_repairs(dir / "mymod", project::Project{}, false,
                                           *input::file_filter::FileFilter::create(patterns));
  ASSERT_TRUE(plan.has_value()) << plan.error().display();
  ASSERT_EQ(plan->files.size(), 1u);
  // The mod id here is the name of the planned directory.
  EXPECT_EQ(plan->files[0].mod_id, "mymod");
  EXPECT_EQ(plan->files[0].path, game_path("events/a.txt"));
  EXPECT_EQ(plan->files[0].source, dir / "mymod/events/a.txt");
  // Files outside the selection are not reported as unrepaired either.
  EXPECT_TRUE(plan->unrepaired.empty());
}

TEST(DescribeRepairs, VerbsByEditKind) {
  using model::document::SourceRepairEdit;
  // The two numbers after the kind are line and column. They differ within each entry, so swapping
  // them would show.
  const std::vector<model::document::RepairProposal> proposals = {
      {SourceRepairEdit::RemovedClosingBrace, 1, 2, 0},  {SourceRepairEdit::RemovedOpeningBrace, 3, 4, 0},
      {SourceRepairEdit::InsertedClosingBrace, 5, 6, 0}, {SourceRepairEdit::InsertedOpeningBrace, 7, 8, 0},
      {SourceRepairEdit::ClosedStringAtLineEnd, 9, 1, 0}, {SourceRepairEdit::RemovedEmptyAssignment, 2, 3, 0}};
  EXPECT_EQ(describe_repairs(proposals),
            (std::vector<std::string>{"leave out the `}` at 1:2", "leave out the `{` at 3:4", "add a `}` at 5:6",
                                      "add a `{` at 7:8", "end the string at 9:1",
                                      "leave out the empty assignment at 2:3"}));
}

TEST(IsolationFix, DroppedLinesAreDeletedWhole) {
  using game::eu4::script::parser::ParseDiagnostic;
  struct Case {
    // Line numbers count from 1 and both ends are included.
    std::uint64_t first, last;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;  // start, length
  };
  const std::string text = "l1\nl2\nl3\nl4";
  const Case cases[] = {
      {2, 3, std::pair{3, 6}},   // lines 2 and 3 with their line feeds
      {1, 1, std::pair{0, 3}},   // from the start
      {3, 9, std::pair{6, 5}},   // past the last line feed: to the end
      {6, 7, std::nullopt},      // the text has too few lines
  };
  for (const Case& c : cases) {
    ParseDiagnostic d;
    d.isolation = model::document::Isolation{"def", 4, {}, model::document::LineRange{c.first, c.last}};
    const auto fix = isolation_fix(text, d);
    ASSERT_EQ(fix.has_value(), c.range.has_value()) << c.first;
    if (!fix) continue;
    EXPECT_EQ(fix->first.start, c.range->first) << c.first;
    EXPECT_EQ(fix->first.length, c.range->second) << c.first;
    EXPECT_EQ(fix->first.replacement, "");
    EXPECT_EQ(fix->second, "left out lines " + std::to_string(c.first) + "-" + std::to_string(c.last));
  }
}

}  // namespace
}  // namespace kelm::repair

namespace kelm::repair {
namespace {

TEST(TextFixes, RepairThatCannotBePlacedGivesNoFixButOthersStill) {
  using game::eu4::script::parser::ParseDiagnostic;
  using model::document::SourceRepair;
  using model::document::SourceRepairEdit;
  const std::string text = "a = 1\n}\n";
  ParseDiagnostic misplaced;
  misplaced.span.start.offset = 0;  // no `}` there
  misplaced.repair = SourceRepair{SourceRepairEdit::RemovedClosingBrace, {}};
  ParseDiagnostic placed;
  // Byte 6 is the `}`, after the six bytes of `a = 1` and its line feed.
  placed.span.start.offset = 6;
  placed.span.end.offset = 7;
  placed.repair = SourceRepair{SourceRepairEdit::RemovedClosingBrace, {}};
  const std::vector<ParseDiagnostic> diagnostics = {misplaced, placed};
  const auto fixes = text_fixes(text, diagnostics);
  // The misplaced repair comes first in the list, so this also shows that it does not stop the
  // ones after it.
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_TRUE(fixes[0].from_repair);
  EXPECT_EQ(fixes[0].edit.start, 6u);
  EXPECT_EQ(fixes[0].edit.length, 1u);
  EXPECT_EQ(fixes[0].span_end, 7u);
}

}  // namespace
}  // namespace kelm::repair

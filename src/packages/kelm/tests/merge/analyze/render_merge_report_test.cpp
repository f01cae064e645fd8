/*
 * Builds small merge reports by hand, renders them with render_merge_report_text and compares the
 * text, either whole, line by line or by searching for a passage. The helpers at the top fill in
 * just the fields a finding needs, and lines_of splits the text where a line's position matters.
 * Two tests go further and feed the suggested kelm.toml blocks back through the project reader,
 * which proves that a user can paste them. The tests share no state, so each report holds exactly
 * what its test puts into it.
 */
#include "kelm/merge/analyze/render_merge_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelm/project/raw_project.h"

namespace kelm::game::eu4::analysis::report {
namespace {

using model::merge::DepMisuseFinding;
using model::merge::MergeReport;
using model::merge::MergeReportStatus;

// Splits at each newline and keeps empty lines, so an index is the line's real position. Text that
// ends in a newline yields a last empty string, and empty text yields one empty line, so the
// result has at least one element.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    // On the last line end is npos and the count becomes huge; substr cuts it to what is left of
    // the text.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// The count of false removes picks the wording in the report: 0 gives "no false-positive deletes",
// 1 the singular and 7 the plural.
DepMisuseFinding misuse(std::string mod, std::string name, std::string dep, std::string dep_name, std::uint32_t removes) {
  DepMisuseFinding f;
  f.mod_id = std::move(mod);
  f.mod_display_name = std::move(name);
  f.suspicious_dep_id = std::move(dep);
  f.suspicious_dep_display_name = std::move(dep_name);
  f.evidence.false_remove_count = removes;
  return f;
}

// The display name holds quotes on purpose, so each rendered mismatch also shows that they are
// escaped. The severity picks the sign in front of the finding.
model::merge::VersionMismatchFinding mismatch(std::string mod, model::analysis::Severity severity) {
  model::merge::VersionMismatchFinding f;
  f.tag = "version_mismatch";
  f.severity = severity;
  f.mod_id = std::move(mod);
  f.mod_display_name = "Name \"X\"";
  f.supported_version = "1.30.*";
  f.game_version = "1.36.2";
  f.message = "may be outdated";
  return f;
}

// A mod id is enough here, since the cross-tagged mods are found by comparing the ids of the two
// finding lists.
model::merge::StaleVanillaTargetDescriptor stale(std::string mod) {
  model::merge::StaleVanillaTargetDescriptor d;
  d.mod_id = std::move(mod);
  return d;
}

// Comparing the whole text pins the order of the counters, the absence of empty optional sections
// and the lack of a newline after the validation line.
TEST(RenderMergeReport, EmptyReadyReportIsThirteenLines) {
  const std::string text = render_merge_report_text(MergeReport{});
  EXPECT_EQ(text,
            "Kelm Merge Report\n"
            "status: READY\n"
            "manual_conflict_count: 0\n"
            "unsupported_input_count: 0\n"
            "engine_failure_count: 0\n"
            "generated_file_count: 0\n"
            "copied_file_count: 0\n"
            "overlay_file_count: 0\n"
            "base_passthrough_skipped_file_count: 0\n"
            "noop_skipped_file_count: 0\n"
            "cross_file_noop_skipped_file_count: 0\n"
            "per_entry_noop_skipped_count: 0\n"
            "validation: fatal_errors=0 strict_findings=0 advisory_findings=0 parse_errors=0 unresolved_references=0 "
            "missing_localisation=0");
}

TEST(RenderMergeReport, StatusWordsAndTheLinesBeforeTheCounters) {
  const std::pair<MergeReportStatus, const char*> statuses[] = {{MergeReportStatus::Ready, "status: READY"},
                                                                {MergeReportStatus::PartialSuccess, "status: PARTIAL_SUCCESS"},
                                                                {MergeReportStatus::Blocked, "status: BLOCKED"},
                                                                {MergeReportStatus::Fatal, "status: FATAL"}};
  // The status is the second line whatever its value, hence index 1.
  for (const auto& [status, line] : statuses) {
    MergeReport report;
    report.status = status;
    EXPECT_EQ(lines_of(render_merge_report_text(report))[1], line);
  }

  // Three optional lines come between the status and the counters, in this order: fatal reason,
  // cache source, cross-tagged mods. With all of them present manual_conflict_count moves from
  // index 2 to index 5.
  MergeReport report;
  report.status = MergeReportStatus::Fatal;
  report.fatal_reason = "input resolve failed";
  report.cache_source = "warm";
  report.version_mismatch = {mismatch("m1", model::analysis::Severity::Warning)};
  // The same id in both lists makes m1 the one cross-tagged mod; either finding alone would not
  // give the line.
  report.stale_vanilla_targets = {stale("m1")};
  report.manual_conflict_count = 3;
  const auto lines = lines_of(render_merge_report_text(report));
  // Stops the test before the indexing below could run past the end.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[2], "[FATAL] input resolve failed");
  EXPECT_EQ(lines[3], "cache_source: warm");
  EXPECT_EQ(lines[4],
            "cross_tagged_mods: 1 (mods with both V1 stale-target AND V2 version-mismatch \u2014 likely outdated or "
            "unmaintained)");
  EXPECT_EQ(lines[5], "manual_conflict_count: 3");
}

TEST(RenderMergeReport, ConflictResolutionsWithLeafAddresses) {
  MergeReport report;
  model::merge::MergeReportConflictResolution entry;
  entry.path = "common/ideas/x.txt";
  entry.reason = "both changed";
  // An engine failure gets no suggested kelm.toml entry, so the leaf addresses are what follows
  // the kind here.
  entry.deferred_reason = model::merge::DeferredUnitReason::EngineFailure;
  entry.kind = model::merge::ConflictKind::DeepMergeable;
  // With no address path the address is the key alone, and with the kind left unset and no
  // contributors the leaf takes a single line.
  model::merge::LeafConflictDetail bare;
  bare.address_key = "idea_a";
  bare.conflict_id = "c1";
  model::merge::LeafConflictDetail nested;
  // Path and key are joined with a slash, giving group/sub/k.
  nested.address_path = "group/sub";
  nested.address_key = "k";
  nested.conflict_id = "c2";
  nested.kind = model::merge::ConflictKind::SchemaCardinalityViolation;
  // The second contributor has no version; its line keeps the colon and reads "b: precedence=3".
  nested.contributors = {{"a", "1.0", 2}, {"b", "", 3}};
  // Inside an `if`/`else` chain: the merge's labels for it become the script's words.
  model::merge::LeafConflictDetail guarded;
  // The steps "open" and "body" vanish and the guarded branch labelled NOT becomes "if (NOT)", so
  // the address reads turkish_nation/effect/RUM/if (NOT)/add_government_reform.
  guarded.address_path = "turkish_nation/effect/RUM/open/clausewitz.control_flow.guarded_branch:NOT/body";
  guarded.address_key = "add_government_reform";
  guarded.conflict_id = "c3";
  entry.leaf_conflicts = {bare, nested, guarded};
  report.conflict_resolutions = {entry};

  const std::string text = render_merge_report_text(report);
  // The search starts with the end of the validation line, which pins the section's place: right
  // after the counters, with one blank line between.
  EXPECT_NE(text.find("missing_localisation=0\n"
                      "\n"
                      "conflict_resolutions: 1\n"
                      "  - path: common/ideas/x.txt\n"
                      "    reason: both changed\n"
                      "    deferred_reason: engine_failure\n"
                      "    kind: several mods changed the same block\n"
                      "    leaf_conflicts:\n"
                      "      - address: idea_a conflict_id: c1\n"
                      "      - address: group/sub/k conflict_id: c2\n"
                      "        kind: a key the game reads once, given more than once\n"
                      "          - a:1.0 precedence=2\n"
                      "          - b: precedence=3\n"
                      "      - address: turkish_nation/effect/RUM/if (NOT)/add_government_reform conflict_id: c3"),
            std::string::npos)
      << text;
}

// An open conflict's definitions each get the entry the dialog would save, ready to paste: it
// parses as a project file and names the other mods; what the merge cannot pin to a definition
// is decided for the whole file. Nothing is suggested where there is nothing to decide
// (information, kelm's own failure).
TEST(RenderMergeReport, OpenConflictsSuggestAnEntryADefinition) {
  model::merge::MergeReportConflictResolution open;
  // The quotes in the path have to be escaped in the suggested TOML strings but stay as they are
  // in the comment line above the entry.
  open.path = "missions/My \"Danish\" Missions.txt";
  open.reason = "conflict";
  open.deferred_reason = model::merge::DeferredUnitReason::NeedsUserChoice;
  // Each pair names a definition and the mod whose version was kept. The empty definition stands
  // for the whole file and leads to an entry with a file instead of a match.
  open.fallbacks = {{"danish_missions", "b"}, {"country_decisions/union", "c"}, {"", "b"}};
  // This leaf lies below danish_missions, so its contributors are the choices for that definition:
  // b is already the kept version, which leaves a as the alternative.
  model::merge::LeafConflictDetail own;
  own.address_path = "danish_missions/dan_kalmar";
  own.address_key = "icon";
  own.contributors = {{"a", "", 1}, {"b", "", 2}};
  // danish_missions_2 begins with the same text but is another definition. Its contributor z must
  // not be offered for danish_missions, so ownership has to be decided by whole path steps.
  model::merge::LeafConflictDetail elsewhere;
  elsewhere.address_path = "danish_missions_2";
  elsewhere.address_key = "icon";
  elsewhere.contributors = {{"z", "", 0}, {"b", "", 2}};
  open.leaf_conflicts = {own, elsewhere};
  // Both copies differ from the open conflict in the deferred reason alone, so a missing
  // suggestion can come from nothing else.
  auto information = open;
  information.deferred_reason = model::merge::DeferredUnitReason::Information;
  auto failure = open;
  failure.deferred_reason = model::merge::DeferredUnitReason::EngineFailure;
  MergeReport report;
  report.conflict_resolutions = {open, information, failure};

  const std::string text = render_merge_report_text(report);
  EXPECT_NE(text.find("    kept the playset's version: the whole file (b)\n"
                      "    decide it in kelm.toml (prefer_mod names the version the merge writes):\n"
                      "      # missions/My \"Danish\" Missions.txt: danish_missions -> b's version, as the playset loads "
                      "it; or prefer_mod = \"a\"\n"
                      "      [[resolutions]]\n"),
            std::string::npos)
      << text;
  // A further ", or" after "a" would mean that the contributor of the other definition had leaked
  // into the choices.
  EXPECT_EQ(text.find("danish_missions -> b's version, as the playset loads it; or prefer_mod = \"a\", or"),
            std::string::npos)
      << text;
  // Collects what a user would copy: the lines after the heading that are indented by six spaces,
  // with that indent removed. The first line with less indent ends the block. The "#" lines are
  // kept too, since TOML reads them as comments.
  std::string pasted;
  bool inside = false;
  for (const auto& line : lines_of(text)) {
    if (line.starts_with("    decide it in kelm.toml")) inside = true;
    else if (inside && line.starts_with("      ")) pasted += line.substr(6) + "\n";
    else inside = false;
  }
  const auto parsed = project::read_raw_project(pasted);
  ASSERT_TRUE(parsed.has_value()) << pasted;
  // One entry for each fallback of the open conflict, in the same order. Suggestions for the other
  // two conflicts would raise the count.
  ASSERT_EQ(parsed->resolutions.size(), 3u) << pasted;
  // A definition is addressed as path::definition, and a nested one keeps its slash, as in
  // country_decisions/union below.
  EXPECT_EQ(parsed->resolutions[0].match, "missions/My \"Danish\" Missions.txt::danish_missions");
  EXPECT_EQ(parsed->resolutions[0].prefer_mod, "b");
  EXPECT_EQ(parsed->resolutions[1].match, "missions/My \"Danish\" Missions.txt::country_decisions/union");
  EXPECT_EQ(parsed->resolutions[1].prefer_mod, "c");
  ASSERT_TRUE(parsed->resolutions[2].file.has_value());
  EXPECT_EQ(parsed->resolutions[2].file->as_str(), "missions/My \"Danish\" Missions.txt");
  EXPECT_EQ(parsed->resolutions[2].prefer_mod, "b");
  EXPECT_EQ(std::ranges::count(lines_of(text), std::string("    decide it in kelm.toml (prefer_mod names the version the "
                                                                "merge writes):")),
            1);
}

// Three mods name core and so form a group, while lib2 is named by one mod and goes under the
// other declarations. The findings are given out of order to show that a group is sorted by mod
// id: aa, mm, zz. The override blocks follow the order of the lists above them.
TEST(RenderMergeReport, DependencyMisuseGroupsOthersAndOverrideBlocks) {
  MergeReport report;
  report.dep_misuse = {
      misuse("zz", "Zed", "core", "Core \"Lib\"", 7),
      misuse("aa", "Alpha Mod", "core", "Core \"Lib\"", 0),
      misuse("other", "Solo", "lib2", "Lib Two", 1),
      misuse("mm", "Em", "core", "Core \"Lib\"", 1),
  };
  const std::string text = render_merge_report_text(report);
  // The name column is as wide as its longest name plus two spaces: "Alpha Mod" has 9 characters,
  // so "Em" is followed by 9 spaces. The ids and names escape their quotes just where they stand
  // inside quotes.
  const std::string expected =
      "\n"
      "\u26a0 Dependency misuse detected (4 declarations to non-referenced mods):\n"
      "\n"
      "  3 mods declare dependencies on \"Core \\\"Lib\\\"\" (core):\n"
      "    aa  Alpha Mod  (no false-positive deletes)\n"
      "    mm  Em         (1 false-positive delete!)\n"
      "    zz  Zed        (7 false-positive deletes!)\n"
      "\n"
      "  Other declarations:\n"
      "    other  Solo  \u2192 lib2 Lib Two  (1 false-positive delete!)\n"
      "\n"
      "  Override locally \u2014 copy this block into kelm.toml at your playset root:\n"
      "\n"
      "  [[overrides]]\n"
      "  mod = \"aa\"\n"
      "  dep = \"core\"\n"
      "\n"
      "  [[overrides]]\n"
      "  mod = \"mm\"\n"
      "  dep = \"core\"\n"
      "\n"
      "  [[overrides]]\n"
      "  mod = \"zz\"\n"
      "  dep = \"core\"\n"
      "\n"
      "  [[overrides]]\n"
      "  mod = \"other\"\n"
      "  dep = \"lib2\"";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  // The override block closes the report, without a newline after it.
  EXPECT_TRUE(text.ends_with("dep = \"lib2\""));
}

TEST(RenderMergeReport, ColumnWidthsCountBytesButPadCharacters) {
  MergeReport report;
  // "é" takes two bytes: the width is 5 although both names look 4 characters wide.
  report.dep_misuse = {misuse("a", "Caf\u00e9", "d", "D", 0), misuse("b", "Cafe", "d", "D", 0)};
  // Both names are padded to 5 characters and followed by the two-space gap, which makes three
  // spaces after each. Padding by bytes would leave two after the accented name and shift its
  // column.
  const std::string text = render_merge_report_text(report);
  EXPECT_NE(text.find("    a  Caf\u00e9   (no false-positive deletes)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    b  Cafe   (no false-positive deletes)\n"), std::string::npos) << text;
}

TEST(RenderMergeReport, OverrideBlockParsesWhateverTheIdsHold) {
  MergeReport report;
  // Backslashes, quotes, a tab, a newline and a control character each break a TOML string when
  // written raw. The test reads the block back instead of comparing text, so any valid escaping
  // passes.
  const std::string odd_mod = "C:\\mods\\\"quoted\"\tid";
  const std::string odd_dep = "dep\nline\x01";
  report.dep_misuse = {misuse(odd_mod, "Odd", odd_dep, "Dep", 0)};
  const std::string text = render_merge_report_text(report);
  const std::size_t block = text.find("  [[overrides]]");
  ASSERT_NE(block, std::string::npos);
  // Everything from the first override on goes to the parser, which works because nothing follows
  // the block in this report.
  const auto parsed = project::read_raw_project(text.substr(block));
  ASSERT_TRUE(parsed.has_value()) << text.substr(block);
  ASSERT_EQ(parsed->overrides.size(), 1u);
  EXPECT_EQ(parsed->overrides[0].mod, odd_mod);
  EXPECT_EQ(parsed->overrides[0].dep, odd_dep);
}

TEST(RenderMergeReport, VersionMismatchAndCrossTaggedSections) {
  MergeReport report;
  // One finding of each severity, as each has its own sign: a cross for Error, an i for Info and a
  // triangle for Warning.
  report.version_mismatch = {mismatch("m2", model::analysis::Severity::Error),
                             mismatch("m1", model::analysis::Severity::Info),
                             mismatch("solo", model::analysis::Severity::Warning)};
  // The cross-tagged mods are the ids found in both lists: solo and stale_only drop out, and the
  // repeated m1 counts once.
  report.stale_vanilla_targets = {stale("m1"), stale("m2"), stale("stale_only"), stale("m1")};
  EXPECT_EQ(cross_tagged_mod_ids(report), (std::set<std::string>{"m1", "m2"}));

  const std::string text = render_merge_report_text(report);
  // Mismatches keep the order of the report, m2 before m1, whereas the cross-tagged ids at the end
  // are sorted.
  EXPECT_NE(text.find("\n\u26a0 Mod supported_version mismatch detected (3 findings):\n"
                      "\n"
                      "  \u2716 mod m2 (\"Name \\\"X\\\"\") declares supported_version = \"1.30.*\"\n"
                      "  but vanilla game version is \"1.36.2\".\n"
                      "  may be outdated\n"
                      "\n"
                      "  \u2139 mod m1 (\"Name \\\"X\\\"\") declares supported_version = \"1.30.*\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  \u26a0 mod solo ("), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n\u26a0 Cross-tagged mods (2 mods with both V1 stale-target AND V2 version-mismatch):\n"
                             "  m1\n"
                             "  m2"))
      << text;

  // Removing the last and the first finding leaves m1 alone, which checks the singular "1 mod".
  report.version_mismatch.pop_back();
  report.version_mismatch.erase(report.version_mismatch.begin());
  EXPECT_NE(render_merge_report_text(report).find("Cross-tagged mods (1 mod with"), std::string::npos);
}

}  // namespace
}  // namespace kelm::game::eu4::analysis::report

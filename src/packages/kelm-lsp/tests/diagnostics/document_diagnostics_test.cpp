// The diagnostics of one document, computed without a server: how each kind of finding maps to
// the protocol, where it lands for each position encoding, the order and repeats of the list,
// the workspace findings of a hand-made snapshot and the cache of game copies.
#include "kelm_lsp/diagnostics/document_diagnostics.h"
#include "kelm_lsp/diagnostics/publish.h"
#include "kelm/model/document/source_repair_text.h"
#include "kelm/platform/hash/blake3.h"
#include "kelm_lsp/workspace/deepest_scan_target.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

#include <fstream>
#include <string>
#include <vector>

namespace kelm_lsp::document_diagnostics_tests {
namespace {

namespace fs = std::filesystem;
namespace parser = kelm::game::eu4::script::parser;
using kelm::game::eu4::editor::schema::EditorDiagnostic;
using kelm::game::eu4::editor::schema::EditorSeverity;
using kelm::model::document::Isolation;
using kelm::model::document::SourceRepair;
using kelm::model::document::SourceRepairEdit;
using kelm::model::document::SourceRepairEvidence;
using kelm::model::game_path::GamePathBuf;

constexpr auto kUtf16 = PositionEncoding::Utf16;
constexpr auto kUtf8 = PositionEncoding::Utf8;

// Lines and characters count from zero here, as in the protocol, while the parser's and the
// analysis's places below count from one.
Range range(std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2) { return Range{{l1, c1}, {l2, c2}}; }

// "line:char-line:char severity code source: message", compact enough for tables.
std::string shown(const Diagnostic& d) {
  // A dash stands for an absent severity, code or source, so a missing field can be told from an
  // empty one.
  return std::to_string(d.range.start.line) + ":" + std::to_string(d.range.start.character) + "-" +
         std::to_string(d.range.end.line) + ":" + std::to_string(d.range.end.character) + " " +
         (d.severity ? std::to_string(static_cast<int>(*d.severity)) : "-") + " " + d.code.value_or("-") + " " +
         d.source.value_or("-") + ": " + d.message;
}
std::vector<std::string> shown(const std::vector<Diagnostic>& list) {
  std::vector<std::string> out;
  for (const Diagnostic& d : list) out.push_back(shown(d));
  return out;
}

// Start and end are byte offsets, line and column count from one, and the column counts bytes. The
// end stays on the start's line, so the helper suits spans that do not cross a line break.
parser::ParseDiagnostic problem(std::uint32_t start, std::uint32_t end, std::uint32_t line, std::uint32_t column) {
  parser::ParseDiagnostic p;
  p.code = parser::ParseDiagnosticCode::MissingClosingBrace;
  p.message = "m";
  p.span = parser::SpanRange{{line, column, start}, {line, column + (end - start), end}};
  return p;
}

TEST(DiagnosticMapping, ParseProblems) {
  // "é" is two bytes and one UTF-16 unit, "😀" four bytes and two units.
  const std::string text = "a = \"\xC3\xA9\" {\nb = \"\xF0\x9F\x98\x80\" }";
  struct Case {
    std::string name;
    parser::ParseDiagnostic problem;
    PositionEncoding encoding;
    std::string expected;
  };
  parser::ParseDiagnostic repaired = problem(9, 10, 1, 10);
  // A repair lowers the severity from error to warning and adds its description to the message,
  // whereas the isolation below changes neither.
  repaired.repair = SourceRepair{SourceRepairEdit::InsertedClosingBrace, SourceRepairEvidence::OnlySchemaValid};
  parser::ParseDiagnostic isolated = problem(9, 10, 1, 10);
  isolated.isolation = Isolation{};
  const std::vector<Case> cases = {
      {"span after a non-ASCII string, UTF-16", problem(9, 10, 1, 10), kUtf16, "0:8-0:9 1 missing_closing_brace kelm: m"},
      {"span after a non-ASCII string, UTF-8", problem(9, 10, 1, 10), kUtf8, "0:9-0:10 1 missing_closing_brace kelm: m"},
      {"empty span at its line and byte column, UTF-16", problem(9, 9, 1, 10), kUtf16,
       "0:8-0:9 1 missing_closing_brace kelm: m"},
      {"empty span, UTF-8", problem(9, 9, 1, 10), kUtf8, "0:9-0:10 1 missing_closing_brace kelm: m"},
      {"second line after a surrogate pair", problem(22, 23, 2, 12), kUtf16, "1:9-1:10 1 missing_closing_brace kelm: m"},
      {"offsets past the text fall back to the line and column", problem(500, 501, 7, 3), kUtf16,
       "6:2-6:3 1 missing_closing_brace kelm: m"},
      {"line and column 0 stop at 0", problem(500, 500, 0, 0), kUtf16, "0:0-0:1 1 missing_closing_brace kelm: m"},
      {"repaired: a warning telling the repair", repaired, kUtf16,
       "0:8-0:9 2 missing_closing_brace kelm: m; kelm reads it as if it " +
           kelm::model::document::description(*repaired.repair)},
      {"isolated: an error that says no more than the problem (the merge's review is no editor's concern)", isolated,
       kUtf16, "0:8-0:9 1 missing_closing_brace kelm: m"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(parse_diagnostic(c.problem, text, c.encoding)), c.expected) << c.name;
  // The table builds its expected text from the same function, so this pins the wording on its
  // own.
  EXPECT_TRUE(kelm::model::document::description(*repaired.repair).starts_with("added a missing `}` ("));
}

TEST(DiagnosticMapping, EditorFindingsAndWorkspaceKinds) {
  const std::string text = "x = \"\xC3\xA9\xC3\xA9\" unknown = 1\n";
  // The range counts bytes from zero. The two é before the key take four bytes and two units, so
  // 11 to 18 becomes 9 to 16 in UTF-16 and stays as it is in UTF-8.
  const EditorDiagnostic v001{"unknown key", "V001", "cwtools", range(0, 11, 0, 18), EditorSeverity::Warning};
  EXPECT_EQ(shown(editor_diagnostic(v001, text, kUtf16)), "0:9-0:16 2 V001 cwtools: unknown key");
  EXPECT_EQ(shown(editor_diagnostic(v001, text, kUtf8)), "0:11-0:18 2 V001 cwtools: unknown key");
  // A place inside a character, past its line or on no line keeps its numbers.
  const EditorDiagnostic odd{"m", std::nullopt, std::nullopt, range(0, 6, 5, 2), EditorSeverity::Information};
  EXPECT_EQ(shown(editor_diagnostic(odd, text, kUtf16)), "0:6-5:2 3 - -: m");

  kelm::model::analysis::Finding finding;
  finding.rule_id = "stale-vanilla-fallback";
  finding.severity = kelm::model::analysis::Severity::Info;
  finding.message = "m";
  finding.evidence = "a=1";
  finding.line = 1;
  // Counted in bytes from one, unlike the schema's range above: column 12 is byte 11, which is
  // character 9 in UTF-16.
  finding.column = 12;  // "unknown"
  // The evidence follows the message on a line of its own. This message names nothing in the text,
  // so the range is one character wide.
  EXPECT_EQ(shown(finding_diagnostic(finding, text, kUtf16)), "0:9-0:10 3 stale-vanilla-fallback kelm: m\na=1");
  finding.evidence = "scope_id=3";  // the index's own numbering: not shown
  EXPECT_EQ(shown(finding_diagnostic(finding, text, kUtf16)), "0:9-0:10 3 stale-vanilla-fallback kelm: m");
  finding.evidence = "";
  // Without a place the finding belongs to the file as a whole and is shown at its first
  // character.
  finding.line.reset();
  finding.column.reset();
  EXPECT_EQ(shown(finding_diagnostic(finding, text, kUtf16)), "0:0-0:1 3 stale-vanilla-fallback kelm: m");
  EXPECT_EQ(shown(read_failure_diagnostic("cannot read", 3, 0)), "2:0-2:1 1 read_failure kelm: cannot read");
  EXPECT_EQ(shown(unportable_path_diagnostic("why")), "0:0-0:1 1 unportable-path kelm: this file is not analyzed: why");
  // Absent fields are left out of the JSON altogether instead of being written as null.
  EXPECT_EQ(to_json(Diagnostic{range(0, 0, 0, 1), std::nullopt, std::nullopt, std::nullopt, "m"}),
            nlohmann::json::parse(R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},
                                      "message":"m"})"));
}

TEST(DiagnosticList, SortedAndRepeatsCollapse) {
  const auto d = [](std::uint32_t line, std::uint32_t character, std::string message, std::string code,
                    DiagnosticSeverity severity = DiagnosticSeverity::Error, std::string source = "kelm") {
    return Diagnostic{range(line, character, line, character + 1), severity, code, source, message};
  };
  std::vector<Diagnostic> list = {d(1, 0, "b", "x"), d(0, 4, "a", "x"), d(1, 0, "b", "x", DiagnosticSeverity::Warning, "other"),
                                  d(1, 0, "a", "x"), d(1, 0, "b", "y"), d(1, 0, "b", "x")};
  sort_and_deduplicate(list);
  EXPECT_EQ(shown(list), (std::vector<std::string>{"0:4-0:5 1 x kelm: a", "1:0-1:1 1 x kelm: a", "1:0-1:1 1 x kelm: b",
                                                   "1:0-1:1 1 y kelm: b", "1:0-1:1 1 x kelm: b"}));
}

// The analysis and the rules both tell a missing key at its use; the key is reported once, by
// the rules, and the analysis's report stays where the rules say nothing of that key there.
TEST(DiagnosticList, AMissingKeyIsReportedOnce) {
  const auto missing = [](std::uint32_t line, std::uint32_t character, std::string key, std::string source) {
    std::string message = "localisation key not found: " + key;
    // The analysis adds a second line to its message, so the key has to be read up to the line
    // break for the two reports to match.
    if (source == "kelm") message += "\nreference field title = " + key;
    return Diagnostic{range(line, character, line, character + 1), DiagnosticSeverity::Warning,
                      "missing-localisation", source, message};
  };
  std::vector<Diagnostic> list = {missing(4, 1, "a.t", "kelm"), missing(4, 9, "a.t", "cwtools"),
                                  missing(5, 1, "a.d", "kelm"), missing(6, 9, "a.t", "cwtools")};
  sort_and_deduplicate(list);
  std::vector<std::string> kept;
  for (const Diagnostic& d : list) kept.push_back(std::to_string(d.range.start.line) + " " + *d.source + " " +
                                                  std::string(missing_localisation_key(d)));
  EXPECT_EQ(kept, (std::vector<std::string>{"4 cwtools a.t", "5 kelm a.d", "6 cwtools a.t"}));
}

// A call nothing defines is an unknown key to the schema too: the name is reported once, by the
// analysis, where both tell it on one line.
TEST(DiagnosticList, AnUnresolvedCallIsReportedOnce) {
  // The range covers the whole key, while the analysis's report below covers one character. The
  // ranges differ even when both mean the same name, so equality of the reports can't find the
  // pair.
  const auto unknown = [](std::uint32_t line, std::string key) {
    return Diagnostic{range(line, 4, line, 4 + static_cast<std::uint32_t>(key.size())), DiagnosticSeverity::Warning,
                      "V001", "cwtools", "schema does not allow key `" + key + "` in this context"};
  };
  const auto call = [](std::uint32_t line, std::string name) {
    return Diagnostic{range(line, 4, line, 5), DiagnosticSeverity::Error, "unresolved-call-target", "kelm",
                      "unresolved call: scripted_effect " + name};
  };
  std::vector<Diagnostic> list = {unknown(2, "my_efect"), call(2, "my_efect"), unknown(3, "my_efect"),
                                  unknown(4, "other"), call(4, "my_efect")};
  sort_and_deduplicate(list);
  std::vector<std::string> kept;
  for (const Diagnostic& d : list) kept.push_back(std::to_string(d.range.start.line) + " " + d.code.value_or("-"));
  EXPECT_EQ(kept, (std::vector<std::string>{"2 unresolved-call-target", "3 V001", "4 V001", "4 unresolved-call-target"}));
}

// A name defined twice in one mod and again in another is a duplicate and an overlap at the same
// definition: the definition gets one report, the duplicate's.
TEST(DiagnosticList, ADefinitionTwiceIsReportedOnce) {
  const auto at = [](std::uint32_t line, const char* code, DiagnosticSeverity severity, std::string message) {
    return Diagnostic{range(line, 0, line, 1), severity, code, "kelm", std::move(message)};
  };
  const auto duplicate = [&](std::uint32_t line, const std::string& subject) {
    // The message lists places counted from one, hence the line plus 1, while the range counts
    // from zero.
    return at(line, "cross-mod-overshadow", DiagnosticSeverity::Error,
              "duplicate definition: " + subject + "\na:x.txt:1:1; a:x.txt:" + std::to_string(line + 1) + ":1");
  };
  const auto overlap = [&](std::uint32_t line, const std::string& subject) {
    return at(line, "mergeable-overlap", DiagnosticSeverity::Information,
              "cross-mod same-name definition may change resolution target: " + subject + "\nb -> a -> a");
  };
  std::vector<Diagnostic> list = {overlap(3, "scripted_effect e"), duplicate(3, "scripted_effect e"),
                                  overlap(5, "scripted_effect f"), duplicate(7, "scripted_effect g"),
                                  overlap(7, "scripted_trigger g")};
  sort_and_deduplicate(list);
  std::vector<std::string> kept;
  for (const Diagnostic& d : list) kept.push_back(std::to_string(d.range.start.line) + " " + d.code.value_or("-"));
  EXPECT_EQ(kept, (std::vector<std::string>{"3 cross-mod-overshadow", "5 mergeable-overlap", "7 mergeable-overlap",
                                            "7 cross-mod-overshadow"}));
}

// A finding that names something at its place underlines the whole name.
TEST(DiagnosticMapping, FindingsCoverTheNameTheyTell) {
  struct Case {
    const char* name;
    const char* rule;
    std::string message;
    std::string text;  // empty: a file whose text the build does not keep
    std::uint64_t column;
    std::string expected;
  };
  // The name is taken from the message and looked for in the text. In the first case column 3 is
  // character 2, and the 8 letters of my_efect end the range at 10. A missing key is searched for
  // along the line, from title at 2 to a.t at 10. Without the text the length of the name alone
  // gives the end: 3 + 3 = 6. A name that can't be found leaves one character.
  const std::vector<Case> cases = {
      {"an unresolved effect", "unresolved-call-target", "unresolved call: scripted_effect my_efect",
       "  my_efect = yes\n", 3, "0:2-0:10"},
      {"after a character UTF-16 counts once", "unresolved-call-target", "unresolved call: scripted_trigger t_x",
       "\xC3\xA9 t_x = yes\n", 4, "0:2-0:5"},
      {"without the text", "unresolved-call-target", "unresolved call: scripted_trigger t_x", "", 4, "0:3-0:6"},
      {"an event call stays at its key", "unresolved-call-target", "unresolved call: event a.9",
       "  country_event = { id = a.9 }\n", 3, "0:2-0:3"},
      {"a missing key on its field's line", "missing-localisation", "localisation key not found: a.t",
       "  title = a.t\n", 3, "0:10-0:13"},
      {"a name that is not at its place", "unresolved-call-target", "unresolved call: scripted_effect gone",
       "  other = yes\n", 3, "0:2-0:3"},
  };
  for (const Case& c : cases) {
    kelm::model::analysis::Finding finding;
    finding.rule_id = c.rule;
    finding.severity = kelm::model::analysis::Severity::Error;
    finding.message = c.message;
    finding.line = 1;
    finding.column = c.column;
    const std::string found = shown(finding_diagnostic(finding, c.text, kUtf16));
    // The shown form starts with the range, so everything up to the first blank is what the table
    // compares.
    EXPECT_EQ(found.substr(0, found.find(' ')), c.expected) << c.name;
  }
}

TEST(DiagnosticList, TargetLabelsAreToldAsTheGameOrTheMod) {
  kelm::model::analysis::Finding finding;
  finding.rule_id = "r";
  finding.severity = kelm::model::analysis::Severity::Warning;
  // Each label is a marker with the root's path directly behind it. Only the marker is replaced by
  // words, and the path stays readable in the message.
  finding.message = "overrides __lsp_game__/g/eu4 (events/a.txt) from __lsp_mod__/m/one";
  EXPECT_EQ(finding_diagnostic(finding, "", kUtf16).message, "overrides the game at /g/eu4 (events/a.txt) from the mod at /m/one");
}

TEST(DiagnosticList, GameCopySubtractionIsOfMultisets) {
  const auto d = [](std::uint32_t line, std::string message, std::string source = "kelm") {
    return Diagnostic{range(line, 0, line, 1), DiagnosticSeverity::Error, "c", source, message};
  };
  // The game's copy has "same" once, so it cancels one of the mod's two and the second survives.
  // Lines play no part, as 9 matches 0, but the source does: the report from the other source
  // stays. A game report without a partner removes nothing.
  std::vector<Diagnostic> list = {d(0, "same"), d(1, "same"), d(2, "mod only"), d(3, "same", "other source")};
  subtract_game_diagnostics(list, {d(9, "same"), d(9, "game only")});
  EXPECT_EQ(shown(list), (std::vector<std::string>{"1:0-1:1 1 c kelm: same", "2:0-2:1 1 c kelm: mod only",
                                                   "3:0-3:1 1 c other source: same"}));
}

TEST(ScanTargets, DeepestRootWinsAndTheEarlierOnATie) {
  // /w/other is listed twice, once with a trailing slash. The slash must not count as extra depth,
  // or the later entry would win. The root that holds all the others comes last, so taking the
  // first match or the last would both fail.
  const std::vector<ScanTarget> targets = {{"/w/game", TargetRole::Game}, {"/w/game/mod", TargetRole::Mod},
                                           {"/w/other", TargetRole::Mod},  {"/w/other/", TargetRole::Game},
                                           {"/w", TargetRole::Mod}};
  // /w/game/modx begins with the characters of /w/game/mod but is not inside it, so roots must be
  // compared by whole path components.
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
      {"/w/game/events/a.txt", 0}, {"/w/game/mod/events/a.txt", 1}, {"/w/game/modx/a.txt", 0},
      {"/w/other/a.txt", 2},       {"/w/a.txt", 4},                 {"/elsewhere/a.txt", std::nullopt},
  };
  for (const auto& [path, index] : cases) {
    const auto found = deepest_scan_target(targets, path);
    // The found target is compared by value, and a path outside every root must give no target at
    // all.
    EXPECT_EQ(found, index ? std::optional(targets[*index]) : std::nullopt) << path;
  }
  EXPECT_EQ(scan_target_label(targets[1], 1), "__lsp_mod__/w/game/mod");
  // A path that is not valid UTF-8 can't go into the label, so the target's position in the list
  // stands in for it.
  EXPECT_EQ(scan_target_label({"/w/\xFF", TargetRole::Game}, 3), "__lsp_game__#3");
}

// A game root and a mod root under a temporary directory, sharing events/x.txt.
struct Workspace {
  kelm::testing::TempDir dir;
  // Initialized from dir, so dir has to be declared before it: members are initialized in the
  // order of their declaration.
  std::vector<ScanTarget> targets{{dir / "game", TargetRole::Game}, {dir / "mod", TargetRole::Mod}};
  fs::path game_file() const { return dir / "game" / "events" / "x.txt"; }
  fs::path mod_file() const { return dir / "mod" / "events" / "x.txt"; }
  // Without an argument there is no snapshot, which stands for the time before the first build.
  DiagnosticInputs inputs(const WorkspaceSnapshot* snapshot = nullptr) const {
    return DiagnosticInputs{snapshot, targets, nullptr, kUtf16};
  }
};

TEST(DocumentDiagnostics, PathsDecideWhatIsAnalyzed) {
  Workspace w;
  // The first line is well formed and the brace on the second closes nothing, so the text has
  // exactly one parse problem.
  const std::string broken = "a = { b = 1 }\n}\n";
  const auto codes = [](const std::vector<Diagnostic>& list) {
    std::vector<std::string> out;
    for (const Diagnostic& d : list) out.push_back(d.code.value_or("-"));
    return out;
  };
  // The file is never written to disk: the text passed in is what gets parsed.
  EXPECT_EQ(codes(document_diagnostics(w.mod_file(), broken, w.inputs())),
            std::vector<std::string>{"unmatched_closing_brace"});
  // Outside every target: parsed all the same.
  EXPECT_EQ(codes(document_diagnostics("/elsewhere/x.txt", broken, w.inputs())),
            std::vector<std::string>{"unmatched_closing_brace"});
  // The colon makes the name unportable. That is reported in addition to the parse problem and
  // does not replace it.
  const auto unportable = document_diagnostics(w.dir / "mod" / "events" / "a:b.txt", broken, w.inputs());
  ASSERT_EQ(codes(unportable), (std::vector<std::string>{"unportable-path", "unmatched_closing_brace"}));
  // The path report concerns no place in the text, so it is put on the first character.
  EXPECT_EQ(unportable[0].range, range(0, 0, 0, 1));
  EXPECT_TRUE(unportable[0].message.starts_with("this file is not analyzed: ")) << unportable[0].message;
  EXPECT_TRUE(document_diagnostics(w.mod_file(), "a = { b = 1 }\n", w.inputs()).empty());
}

TEST(DocumentDiagnostics, WorkspaceFindingsLastWhileTheTextIsTheBuildsOne) {
  Workspace w;
  const std::string built = "a = 1\n";
  WorkspaceSnapshot snapshot;
  const Diagnostic finding{range(0, 0, 0, 1), DiagnosticSeverity::Warning, "rule", "kelm", "found"};
  snapshot.finding_diagnostics[w.mod_file()] = {finding};
  // The digest ties the findings to the text they were computed from. They are shown only while
  // the document's text has the same digest.
  snapshot.text_digests[w.mod_file()] = kelm::platform::hash::blake3_hex(built);
  EXPECT_EQ(document_diagnostics(w.mod_file(), built, w.inputs(&snapshot)), std::vector<Diagnostic>{finding});
  // Both texts parse without problems, so the list can hold nothing but the workspace finding. Its
  // absence shows that a changed text drops findings whose places may no longer fit.
  EXPECT_TRUE(document_diagnostics(w.mod_file(), "a = 2\n", w.inputs(&snapshot)).empty());
  // The same text without a snapshot has no finding to show.
  EXPECT_TRUE(document_diagnostics(w.mod_file(), built, w.inputs()).empty());
}

TEST(DocumentDiagnostics, GameCopyIsComputedOncePerSnapshot) {
  Workspace w;
  fs::create_directories(w.game_file().parent_path());
  std::ofstream(w.game_file()) << "}\n";
  const GamePathBuf path = GamePathBuf::parse("events/x.txt").value();
  const GamePathBuf absent = GamePathBuf::parse("events/none.txt").value();
  WorkspaceSnapshot snapshot;
  // The first call reads the file and leaves its result in the snapshot's cache for the calls
  // below.
  const auto first = game_file_diagnostics(path, w.inputs(&snapshot));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].code, "unmatched_closing_brace");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file. A later read sees the new text in full.
  std::ofstream(w.game_file()) << "a = 1\n";  // the cache answers, not the file
  EXPECT_EQ(game_file_diagnostics(path, w.inputs(&snapshot)), first);
  EXPECT_TRUE(game_file_diagnostics(path, w.inputs()).empty());  // no snapshot: read again
  // A file that the game does not have gives an empty list and no read failure, since a mod may
  // well add files of its own.
  EXPECT_TRUE(game_file_diagnostics(absent, w.inputs(&snapshot)).empty());
  // A game copy that a deeper mod target holds belongs to that mod.
  const std::vector<ScanTarget> nested = {{w.dir / "game", TargetRole::Game}, {w.dir / "game" / "events", TargetRole::Mod}};
  // The text is broken again, and no snapshot is passed below, so neither a clean file nor the
  // cache can explain an empty answer. What remains is that the mod root inside the game root owns
  // the file.
  std::ofstream(w.game_file()) << "}\n";
  EXPECT_TRUE(game_file_diagnostics(path, DiagnosticInputs{nullptr, nested, nullptr, kUtf16}).empty());
}

}  // namespace
}  // namespace kelm_lsp::document_diagnostics_tests

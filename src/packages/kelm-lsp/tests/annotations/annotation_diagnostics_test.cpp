// Annotation mistakes among a document's diagnostics: their codes, severities, source and places
// in each encoding, what a text that does not parse leaves of them, and the snapshot build's
// lists.
#include "kelm_lsp/annotations/annotation_diagnostics.h"
#include "kelm_lsp/diagnostics/document_diagnostics.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm_lsp/workspace/workspace_build.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

#include <string>
#include <vector>

namespace kelm_lsp::annotation_diagnostics_tests {
namespace {

namespace parser = kelm::game::eu4::script::parser;

// Takes exactly one line and ends in a newline, so an annotation put behind it begins on the next
// line.
constexpr const char* kEvent = "country_event = { id = a.1 hidden = yes is_triggered_only = yes }\n";

// "line:char-line:char severity code source", the message left out.
std::vector<std::string> shown(const std::vector<Diagnostic>& list) {
  std::vector<std::string> out;
  // A missing severity shows as 0, which no LSP severity has (they run from 1 to 4), and a missing
  // code or source as "-".
  for (const Diagnostic& d : list)
    out.push_back(std::to_string(d.range.start.line) + ":" + std::to_string(d.range.start.character) + "-" +
                  std::to_string(d.range.end.line) + ":" + std::to_string(d.range.end.character) + " " +
                  std::to_string(static_cast<int>(d.severity.value_or(DiagnosticSeverity{}))) + " " +
                  d.code.value_or("-") + " " + d.source.value_or("-"));
  return out;
}

TEST(AnnotationDiagnostics, AmongTheDocumentsDiagnostics) {
  struct Case {
    std::string name;
    std::string text;
    PositionEncoding encoding;
    std::vector<std::string> expected;
    // Last and with a default, so that only the Lua case has to name a path.
    std::string path = "/w/events/a.txt";
  };
  const std::string event = kEvent;
  // Places are zero-based and the end is left out. In the first text `#test(` is 6 characters and
  // `tag = SWE, ` 11, so `foo` is 17 to 20. In the non-ASCII texts 14 characters precede the name
  // and 3 follow it: with three UTF-16 units `foo` begins at 20, with five bytes at 22. The
  // unclosed block is reported behind the final newline, at 2:0, and the unknown `foo` of its
  // annotation must not be listed.
  const std::vector<Case> cases = {
      {"an unknown parameter and an orphan modifier", "#test(tag = SWE, foo = 1)\n" + event + "#skip()\n" + event,
       PositionEncoding::Utf16,
       {"0:17-0:20 1 unknown_parameter kelm-annotation", "2:0-2:7 1 orphan kelm-annotation"}},
      {"an unknown annotation warns", "# later(x)\n" + event, PositionEncoding::Utf16,
       {"0:0-0:10 2 unknown_annotation kelm-annotation"}},
      // "Ærø" is five bytes and three UTF-16 units.
      {"after non-ASCII text, in UTF-16", "#test(name = \"\xC3\x86r\xC3\xB8\", foo = 1)\n" + event,
       PositionEncoding::Utf16, {"0:20-0:23 1 unknown_parameter kelm-annotation"}},
      {"after non-ASCII text, in UTF-8", "#test(name = \"\xC3\x86r\xC3\xB8\", foo = 1)\n" + event,
       PositionEncoding::Utf8, {"0:22-0:25 1 unknown_parameter kelm-annotation"}},
      {"a text that does not parse keeps its parse problem alone",
       "#test(foo = 1)\ncountry_event = { id = a.1 hidden = yes is_triggered_only = yes\n", PositionEncoding::Utf16,
       {"2:0-2:1 2 missing_closing_brace kelm"}},
      {"a Lua file's comments are still read as annotations", "#test(foo = 1)\n" + event, PositionEncoding::Utf16,
       {"0:6-0:9 1 unknown_parameter kelm-annotation"}, "/w/a.lua"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = document_diagnostics(c.path, c.text, DiagnosticInputs{.encoding = c.encoding});
    // The whole list is compared, so an extra diagnostic or a changed order fails too.
    EXPECT_EQ(shown(found), c.expected);
  }
}

TEST(AnnotationDiagnostics, ReadingTheDocumentsCleanParseFindsWhatExtractionFinds) {
  const std::string event = kEvent;
  // The third text is wrapped in std::string because the braced list needs one element type.
  for (const std::string text :
       {"#test(tag = SWE, foo = 1)\n" + event, "#skip()\n#skip()\n#test(tag = SWE)\n" + event,
        std::string("country_event = {\n  #test(tag = SWE)\n  id = a.1\n}\n"), "#test(tag = SWE,\n# time = 1444.11.11)\n" + event}) {
    SCOPED_TRACE(text);
    const auto parsed = parser::parse_clausewitz_statements(parser::ScriptSyntax::Clausewitz, text);
    // The statements may stand in for the text only when the parse had no problems.
    ASSERT_TRUE(parsed.diagnostics.empty());
    std::vector<Diagnostic> reused;
    std::vector<Diagnostic> parsed_again;
    // One call gets the finished statements, the other a null pointer and so the text alone; both
    // must give the same list.
    append_annotation_diagnostics(reused, text, &parsed.statements, PositionEncoding::Utf16);
    append_annotation_diagnostics(parsed_again, text, nullptr, PositionEncoding::Utf16);
    EXPECT_EQ(reused, parsed_again);
  }
}

TEST(AnnotationDiagnostics, TheSnapshotBuildListsThem) {
  kelm::testing::TempDir dir;
  const auto file = dir.write("mod/events/a.txt", "#test(foo = 1)\n" + std::string(kEvent));
  const ScanTarget targets[] = {{dir / "mod", TargetRole::Mod}};
  // The schema is null, so the finding cannot depend on schema rules.
  const auto snapshot = build_workspace_snapshot_with_schema(targets, nullptr);
  ASSERT_TRUE(snapshot);
  // The lists are keyed by the file's path, here the one that write returned.
  const auto listed = snapshot->all_diagnostics.find(file);
  ASSERT_NE(listed, snapshot->all_diagnostics.end());
  EXPECT_EQ(shown(listed->second), std::vector<std::string>{"0:6-0:9 1 unknown_parameter kelm-annotation"});
}

}  // namespace
}  // namespace kelm_lsp::annotation_diagnostics_tests

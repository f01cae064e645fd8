// Schema diagnostics of documents against a small rule fixture: what each check reports, where,
// and what it leaves alone.

#include "kelm/game/eu4/editor/schema/schema_diagnostics.h"
#include "editor_schema_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm::game::eu4::editor::schema {
namespace {

using game::schema::testing::game_path;
using Lines = std::vector<std::string>;

// Runs schema_diagnostics over short script snippets and compares what comes back with expected
// findings. The rule set is read from a fixture file on the first call and kept in a
// function-local static, so later calls share one query by reference. A snippet goes through
// check, then render_findings turns the result into strings that the table of cases compares. The
// plain tests further down cover what those strings leave out: message text, source, range ends,
// sorting and the separate V006 count.
const game::schema::query::CwtQuery& diagnostic_rules() {
  static const auto query = game::schema::testing::query_from_rules(
      kelm::testing::slurp(kelm::testing::fixtures_dir() / "editor_schema" / "diagnostic_rules.cwt"));
  return query;
}

std::string severity_word(EditorSeverity s) {
  switch (s) {
    case EditorSeverity::Error: return "error";
    case EditorSeverity::Warning: return "warning";
    case EditorSeverity::Information: return "info";
  }
  // Reached for a severity outside the three cases; the rendered line then ends in a bare space
  // and matches no expected string in the table.
  return "";
}

// "line:character code severity", zero-based, for every finding.
Lines render_findings(const std::vector<EditorDiagnostic>& findings) {
  Lines out;
  // Findings keep the order they arrive in, so the expected lists fix the order too: for `flag =
  // Yes`, V009 must come before V005 at the same position. Only the start of the range is written,
  // and a finding without a code shows "-".
  for (const auto& f : findings)
    out.push_back(std::to_string(f.range.start.line) + ":" + std::to_string(f.range.start.character) + " " +
                  f.code.value_or("-") + " " + severity_word(f.severity));
  return out;
}

// The null last argument keeps the expected findings dependent on just the fixture rules, the path
// and the text.
std::vector<EditorDiagnostic> check(std::string_view path, std::string_view text) {
  return schema_diagnostics(diagnostic_rules(), game_path(path), text, nullptr);
}

// An empty findings list is a real expectation: the snippet must produce no diagnostic at all. The
// name becomes part of the test name, so it has to be unique in the table and made of letters,
// digits or underscores, as GoogleTest requires.
struct DiagnosticCase {
  const char* name;
  const char* path;
  const char* text;
  Lines findings;
};

class SchemaFindings : public ::testing::TestWithParam<DiagnosticCase> {};

// Compares the whole list at once, so an extra, absent or reordered finding fails the case.
TEST_P(SchemaFindings, AreReportedAtTheirRanges) {
  const auto& c = GetParam();
  EXPECT_EQ(render_findings(check(c.path, c.text)), c.findings);
}

// The path decides which checks apply, not just how a finding is labelled: the same `K05 =
// "a.txt"` line is reported under common/country_tags and ignored under common/tags.
constexpr const char* kThings = "common/things/a.txt";

// Columns count from zero. In `a = { name = x unknown = 1 }` the key `unknown` starts at 15, while
// in `colour = c99` at the same place the value starts at 24, so unknown keys point at the key and
// bad values at the value. A required key that is absent points at the opening brace, column 4.
// Most snippets carry `name = x` because leaving it out would add a V004 finding to the one under
// test. For repeated blocks the first is accepted and reporting starts at the second.
INSTANTIATE_TEST_SUITE_P(
    Checks, SchemaFindings,
    ::testing::Values(
        DiagnosticCase{"UnknownKey", kThings, "a = { name = x unknown = 1 }", {"0:15 V001 warning"}},
        DiagnosticCase{"UnknownKeyWithParameter", kThings, "a = { name = x un$p$ = 1 }", {}},
        DiagnosticCase{"ThreeIdenticalBlocksRepeatTwice", kThings,
                       "a = { name = x\nbody = { size = 1 }\nbody = { size = 1 }\nbody = { size = 1 } }",
                       {"2:0 V002 info", "3:0 V002 info"}},
        DiagnosticCase{"TwoDifferentBlocksExceedOnce", kThings,
                       "a = { name = x\nbody = { size = 1 }\nbody = { size = 2 } }", {"2:0 V002 warning"}},
        DiagnosticCase{"ScalarTwiceIsNotReported", kThings, "a = { name = x label = b label = b }", {}},
        DiagnosticCase{"ValueOutsideTheEnum", kThings, "a = { name = x colour = c99 }", {"0:24 V003 error"}},
        DiagnosticCase{"MissingRequiredKeyAtTheBlock", kThings, "a = { label = x }", {"0:4 V004 error"}},
        DiagnosticCase{"EmptyDocument", kThings, "", {}},
        DiagnosticCase{"RequiredKeyOfATypePerFileAtTheFirstStatement", "history/per_file/x.txt",
                       "other = 1", {"0:0 V001 warning", "0:0 V004 error"}},
        DiagnosticCase{"CommentsOnlyRequireNothing", "history/per_file/x.txt", "# note", {}},
        DiagnosticCase{"CapitalisedBoolean", kThings, "a = { name = x flag = Yes }", {"0:22 V009 error", "0:22 V005 error"}},
        DiagnosticCase{"NumberOutOfRange", kThings, "a = { name = x count = 11 }", {"0:23 V005 error"}},
        DiagnosticCase{"BlockWhereAScalarBelongs", kThings, "a = { name = { } }", {"0:13 V006 error"}},
        DiagnosticCase{"ScalarWhereABlockBelongs", kThings, "a = { name = x body = 1 }", {"0:22 V006 error"}},
        DiagnosticCase{"AliasOutOfScope", kThings, "a = { name = x effect = { add_base = 1 } }",
                       {"0:26 V007 error"}},
        // The rules name scopes their scope table lacks; such an alias fits anywhere.
        DiagnosticCase{"AliasOfAnUnlistedScope", kThings, "a = { name = x effect = { move_capital = 1 } }", {}},
        DiagnosticCase{"AliasInScope", kThings, "a = { name = x effect = { add_prestige = 1 } }", {}},
        DiagnosticCase{"ModifierOutOfScope", kThings, "a = { name = x modifier = { local_tax = 1 } }",
                       {"0:28 V007 error"}},
        DiagnosticCase{"DeclaredModifierInAnyScope", kThings, "a = { name = x modifier = { global_tax = 1 } }", {}},
        DiagnosticCase{"ThreeDecimalsWithZerosDropped", kThings,
                       "a = { name = x effect = { add_prestige = 1.23400 } }", {"0:41 V008 info"}},
        DiagnosticCase{"ThreeDecimalsWithDigitsDropped", kThings,
                       "a = { name = x effect = { add_prestige = 1.23456 } }", {"0:41 V008 info"}},
        DiagnosticCase{"ThreeDecimalsKept", kThings, "a = { name = x effect = { add_prestige = 1.234 } }", {}},
        DiagnosticCase{"ThreeDecimalsOfAVariable", kThings,
                       "a = { name = x effect = { set_variable = { which = v value = 0.00011 } } }",
                       {"0:61 V008 info"}},
        DiagnosticCase{"RuntimeTags", "common/country_tags/00_countries.txt",
                       "K05 = \"a.txt\"\nK99 = \"b.txt\"\nK100 = \"c.txt\"\nG05 = \"d.txt\"\nSWE = { K12 = x }",
                       {"0:0 V010 warning", "1:0 V010 warning"}},
        DiagnosticCase{"RuntimeTagInAnotherFolder", "common/tags/00_countries.txt", "K05 = \"a.txt\"", {}},
        DiagnosticCase{"ParameterKeyIsCleaned", kThings, "a = { name = x [[p]colour = c99] }", {"0:28 V003 error"}},
        DiagnosticCase{"ParameterValueIsCleaned", kThings, "a = { name = x [[p]colour = c01] }", {}},
        DiagnosticCase{"LuaComments", "common/things/a.lua", "a = { name = x --[[ unknown = 1 ]] }", {}},
        DiagnosticCase{"ScriptReadsWhatLuaComments", kThings, "a = { name = x --[[ unknown = 1 ]] }",
                       {"0:20 V001 warning"}},
        DiagnosticCase{"BrokenFileIsWalkedOnItsRecovery", kThings, "a = { name = x unknown = 1\nb = { name = y",
                       {"0:15 V001 warning"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SchemaFindings, MessagesNameTheKeyTheValueAndTheRule) {
  const auto message = [](std::string_view text) {
    const auto findings = check(kThings, text);
    // An empty string stands for "no finding", so a check that stays silent fails the comparison
    // instead of calling front() on an empty vector.
    return findings.empty() ? std::string() : findings.front().message;
  };
  EXPECT_EQ(message("a = { name = x unknown = 1 }"), "schema does not allow key `unknown` in this context");
  // The list of allowed values is cut after twelve, and the rest are counted: c01 to c12 are shown
  // and "1 more" makes thirteen.
  EXPECT_EQ(message("a = { name = x colour = c99 }"),
            "value `c99` for `colour` is not in schema enum `colours` (allowed: `c01`, `c02`, `c03`, `c04`, `c05`, "
            "`c06`, `c07`, `c08`, `c09`, `c10`, `c11`, `c12`, ... 1 more)");
  EXPECT_EQ(message("a = { label = x }"), "schema requires key `name` at least 1 time(s) in this context");
  EXPECT_EQ(message("a = { name = { } }"), "value for `name` is a schema scalar, but this assignment uses a block");
  EXPECT_EQ(message("a = { name = x effect = { add_base = 1 } }"),
            "alias `add_base` is scoped to province, but current schema scope is country");
  EXPECT_EQ(message("a = { name = x effect = { add_prestige = 1.23400 } }"),
            "`add_prestige` keeps three decimals: the game reads `1.23400` as `1.234`; the dropped digits are zeros, "
            "so the value is unchanged");
  // The extra digits are cut off, not rounded: 1.23456 becomes 1.234, where rounding would give
  // 1.235. The discarded `56` is named because it changes the value, unlike the zeros in the
  // message above.
  EXPECT_EQ(message("a = { name = x effect = { add_prestige = 1.23456 } }"),
            "`add_prestige` keeps three decimals: the game reads `1.23456` as `1.234` and discards `56`");
  EXPECT_EQ(message("a = { name = x\nbody = { size = 1 }\nbody = { size = 2 } }"),
            "key `body` exceeds schema cardinality upper bound of 1");
  // Calls check directly because this snippet gives two findings and the helper above would hide
  // the second.
  const auto v009 = check(kThings, "a = { name = x flag = Yes }");
  // Must be an ASSERT: the lines below index into the vector.
  ASSERT_EQ(v009.size(), 2u);
  EXPECT_EQ(v009[0].message,
            "`flag` is read as false: the game compares against the exact lowercase `yes`, so `Yes` is not a boolean");
  // The source has to be checked here, since the rendered strings of the table do not contain it.
  EXPECT_EQ(v009[0].source, "kelm-detect");
}

// Checks the range end, which the table does not render. In this snippet `c99` fills columns 28 to
// 30 and the parameter's closing bracket sits at 31, so the exclusive end must be 31.
TEST(SchemaFindings, ParameterCleanUpMovesTheRanges) {
  const auto findings = check(kThings, "a = { name = x [[p]colour = c99] }");
  ASSERT_EQ(findings.size(), 1u);
  // The first 26 characters reach just past the quoted key, enough to show that the value is read
  // as `c99` and not `c99]`.
  EXPECT_EQ(findings[0].message.substr(0, 26), "value `c99` for `colour` i");
  EXPECT_EQ(findings[0].range.end.character, 31u) << "the closing bracket is not part of the value";
}

TEST(SchemaFindings, SortAndDeduplicateComparesRangeCodeAndMessage) {
  // Code, severity and the one-character width are fixed, so the findings built here can differ
  // only in position, message and source.
  const auto at = [](std::uint32_t line, std::uint32_t character, const char* message, const char* source) {
    return EditorDiagnostic{message, std::string("V001"), std::string(source),
                            position::Range{{line, character}, {line, character + 1}}, EditorSeverity::Warning};
  };
  std::vector<EditorDiagnostic> findings = {at(1, 0, "b", "cwtools"), at(0, 4, "a", "cwtools"),
                                            at(1, 0, "b", "kelm-cwtools"), at(1, 0, "a", "cwtools")};
  sort_and_deduplicate(findings);
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[0].range.start.line, 0u);
  EXPECT_EQ(findings[1].message, "a");
  EXPECT_EQ(findings[2].source, "cwtools") << "the first of two equal findings stays";
}

// This function takes no rule set, so the expected counts rest on the built-in rules and not on
// the fixture. The same statements count 1 under events/ and 0 under a folder that no rule covers,
// which shows that the path still selects the rules.
TEST(SchemaFindings, CountOfValueShapeFindingsUsesTheBuiltInRules) {
  const auto statements = editor::testing::parse("country_event = { id = x.1 trigger = 1 option = { name = x } }");
  EXPECT_EQ(count_v006_diagnostics(game_path("events/a.txt"), statements), 1u);
  EXPECT_EQ(count_v006_diagnostics(game_path("not_a_folder/a.txt"), statements), 0u);
}

}  // namespace
}  // namespace kelm::game::eu4::editor::schema

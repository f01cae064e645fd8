/*
 * Checks the order that recompute_channels gives to findings and the strict and advisory lists it
 * derives from them. The sorting tests mostly write down a list in its expected order, compare
 * neighbours with compare_findings, then feed a shuffled copy to recompute_channels and expect the
 * same list back. The findings vector is the source and the two channel lists are rebuilt from it,
 * so recompute_channels has to run after findings change and before the derived lists are read.
 */
#include "kelm/model/analysis/check_result.h"

#include <gtest/gtest.h>

#include <cmath>
#include <compare>
#include <limits>

namespace kelm::model::analysis {
namespace {

// Sets only the rule and message, leaving the other keys at their defaults, so a test can vary one
// key at a time.
Finding base_finding() {
  Finding f;
  f.rule_id = "rule";
  f.message = "message";
  return f;
}

// Each entry differs from the previous one in exactly one sort key and must sort after it; the
// keys go from the least significant to the most significant, so the whole table is ordered only
// when every key is compared in its place.
std::vector<Finding> ordered_table() {
  std::vector<Finding> table;
  auto add = [&table](auto change) {
    Finding f = table.empty() ? base_finding() : table.back();
    change(f);
    table.push_back(f);
  };
  add([](Finding&) {});                                                      // all absent
  add([](Finding& f) { f.confidence = 0.5F; });                              // 11 confidence
  add([](Finding& f) { f.channel = FindingChannel::Advisory; });             // 10 channel
  add([](Finding& f) { f.severity = Severity::Warning; });                   // 9 severity
  // Severity runs from Error, the default, through Warning to Info, so the gravest finding comes
  // first.
  add([](Finding& f) { f.severity = Severity::Info; });
  add([](Finding& f) { f.source_file = "/mods/a/b"; });                      // 8 source_file
  add([](Finding& f) { f.source_file = "/mods/a/b/c"; });
  // Compared as plain text this row would come too early, since '-' (0x2D) is below '/' (0x2F).
  add([](Finding& f) { f.source_file = "/mods/a-b"; });  // by components: "a" < "a-b"
  // Evidence that is present but empty still sorts after absent evidence, so the two are distinct.
  add([](Finding& f) { f.evidence = ""; });                                  // 7 evidence
  add([](Finding& f) { f.evidence = "k=v"; });
  add([](Finding& f) { f.message = "message2"; });                           // 6 message
  add([](Finding& f) { f.mod_id = "mod"; });                                 // 5 mod_id
  add([](Finding& f) { f.mod_id = "modz"; });
  // With signed char, 0xC3 would be negative and sort before 'z' (0x7A), putting this row ahead of
  // "modz".
  add([](Finding& f) { f.mod_id = "mod\xC3\xA9"; });  // bytes compare unsigned
  add([](Finding& f) { f.rule_id = "rule2"; });                              // 4 rule_id
  add([](Finding& f) { f.column = 9; });                                     // 3 column
  // Numbers compare by value; as text, "10" would come before "9".
  add([](Finding& f) { f.column = 10; });
  add([](Finding& f) { f.line = 2; });                                       // 2 line
  add([](Finding& f) { f.line = 10; });
  add([](Finding& f) { f.path = "common"; });                                // 1 path
  add([](Finding& f) { f.path = "common/ideas"; });                          // prefix first
  add([](Finding& f) { f.path = "events"; });
  return table;
}

TEST(CheckResultSort, EveryKeyDecidesInItsPlace) {
  const std::vector<Finding> expected = ordered_table();
  // Both directions are checked, so a comparison that is not symmetric fails here with the row
  // number rather than as an unexplained wrong order after the sort.
  for (std::size_t i = 1; i < expected.size(); ++i) {
    EXPECT_TRUE(std::is_lt(compare_findings(expected[i - 1], expected[i]))) << "entry " << i;
    EXPECT_TRUE(std::is_gt(compare_findings(expected[i], expected[i - 1]))) << "entry " << i;
  }
  CheckResult result;
  result.findings.assign(expected.rbegin(), expected.rend());
  result.recompute_channels();
  EXPECT_EQ(result.findings, expected);

  // An interleaved permutation as well as the reversed one.
  result.findings.clear();
  // Even rows go in first, then the odd ones: 0, 2, 4 and so on, then 1, 3, 5.
  for (std::size_t i = 0; i < expected.size(); i += 2) result.findings.push_back(expected[i]);
  for (std::size_t i = 1; i < expected.size(); i += 2) result.findings.push_back(expected[i]);
  result.recompute_channels();
  EXPECT_EQ(result.findings, expected);
}

TEST(CheckResultSort, SourceFilesByComponentKindThenBytes) {
  // A root before ".", before "..", before named components; a path that begins another first.
  const char* const ordered[] = {"/", "/z", "/z/a", ".", "./-x", "..", "../a", "-x", "a", "a/b", "a-b", "b"};
  // The kind of the first component outranks its bytes: "-x" follows ".." although '-' (0x2D) is
  // below '.' (0x2E), and "./-x" stays before ".." because its first component is ".".
  std::vector<Finding> expected;
  for (const char* path : ordered) {
    Finding f = base_finding();
    f.source_file = path;
    expected.push_back(f);
  }
  for (std::size_t i = 1; i < expected.size(); ++i)
    EXPECT_TRUE(std::is_lt(compare_findings(expected[i - 1], expected[i])))
        << ordered[i - 1] << " before " << ordered[i];
  CheckResult result;
  result.findings.assign(expected.rbegin(), expected.rend());
  result.recompute_channels();
  EXPECT_EQ(result.findings, expected);
}

TEST(CheckResultSort, AbsentLineAndPathComeFirst) {
  Finding no_path = base_finding();
  Finding no_line = base_finding();
  no_line.path = "a.txt";
  Finding line_one = no_line;
  line_one.line = 1;
  // This rule_id alone would sort before "rule", yet the finding must end up last, because line is
  // compared before rule_id.
  line_one.rule_id = "a-rule-that-sorts-first";
  CheckResult result;
  result.findings = {line_one, no_line, no_path};
  result.recompute_channels();
  EXPECT_EQ(result.findings, (std::vector<Finding>{no_path, no_line, line_one}));
}

TEST(CheckResultSort, ConfidenceUsesTotalOrderWithAbsentAsZero) {
  // Findings made here differ in confidence alone, so it decides each comparison below.
  auto with = [](std::optional<float> c) {
    Finding f = base_finding();
    f.confidence = c;
    return f;
  };
  const Finding neg_zero = with(-0.0F);
  const Finding pos_zero = with(0.0F);
  const Finding absent = with(std::nullopt);
  const Finding half = with(0.5F);
  const Finding inf = with(std::numeric_limits<float>::infinity());
  const Finding nan = with(std::numeric_limits<float>::quiet_NaN());
  const Finding neg_inf = with(-std::numeric_limits<float>::infinity());

  // The built-in < treats the two zeros as equal and leaves NaN unordered, which would break the
  // ordering that a sort needs. A total order gives each value a place: -inf, -0.0, 0.0, 0.5, inf,
  // NaN.
  EXPECT_TRUE(std::is_lt(compare_findings(neg_zero, pos_zero)));
  // Absent equals positive zero exactly, so it also sorts after -0.0.
  EXPECT_TRUE(std::is_eq(compare_findings(absent, pos_zero)));
  EXPECT_TRUE(std::is_lt(compare_findings(absent, half)));
  EXPECT_TRUE(std::is_lt(compare_findings(half, inf)));
  EXPECT_TRUE(std::is_lt(compare_findings(inf, nan))) << "a positive NaN sorts after infinity";
  EXPECT_TRUE(std::is_lt(compare_findings(neg_inf, neg_zero)));
}

TEST(CheckResultSort, EqualKeysKeepTheirOrder) {
  // Absent confidence and 0.0 compare equal; the stable sort keeps them as given.
  Finding absent = base_finding();
  Finding zero = base_finding();
  zero.confidence = 0.0F;
  Finding half = base_finding();
  half.confidence = 0.5F;

  CheckResult result;
  // Only half has to move; zero was given before absent and must stay before it.
  result.findings = {half, zero, absent};
  result.recompute_channels();
  ASSERT_EQ(result.findings.size(), 3U);
  EXPECT_EQ(result.findings[0].confidence, std::optional<float>(0.0F));
  EXPECT_EQ(result.findings[1].confidence, std::nullopt);
  EXPECT_EQ(result.findings[2].confidence, std::optional<float>(0.5F));

  // The same values with absent ahead of zero: the result follows the input, which rules out a
  // hidden tie-break between them.
  result.findings = {absent, half, zero};
  result.recompute_channels();
  EXPECT_EQ(result.findings[0].confidence, std::nullopt);
  EXPECT_EQ(result.findings[1].confidence, std::optional<float>(0.0F));
}

TEST(CheckResultChannels, SplitAndFilter) {
  CheckResult empty;
  empty.recompute_channels();
  EXPECT_TRUE(empty.findings.empty());
  EXPECT_TRUE(empty.strict_findings.empty());
  EXPECT_TRUE(empty.advisory_findings.empty());

  Finding strict_b = base_finding();
  strict_b.path = "b";
  Finding advisory_a = base_finding();
  advisory_a.path = "a";
  advisory_a.channel = FindingChannel::Advisory;
  Finding strict_c = base_finding();
  strict_c.path = "c";

  CheckResult result;
  result.findings = {strict_c, advisory_a, strict_b};
  result.strict_findings = {advisory_a};  // stale derived data is replaced, not extended
  result.recompute_channels();
  // Path outranks channel, so the advisory finding at "a" comes before the strict ones; the
  // derived lists keep this sorted order.
  EXPECT_EQ(result.findings, (std::vector<Finding>{advisory_a, strict_b, strict_c}));
  EXPECT_EQ(result.strict_findings, (std::vector<Finding>{strict_b, strict_c}));
  EXPECT_EQ(result.advisory_findings, (std::vector<Finding>{advisory_a}));
  EXPECT_EQ(result.filtered_findings(ChannelSelection::All), result.findings);
  EXPECT_EQ(result.filtered_findings(ChannelSelection::Strict), result.strict_findings);

  CheckResult only_advisory;
  // Identical findings are kept, not merged, so the count stays at two.
  only_advisory.findings = {advisory_a, advisory_a};
  only_advisory.recompute_channels();
  EXPECT_TRUE(only_advisory.filtered_findings(ChannelSelection::Strict).empty());
  EXPECT_EQ(only_advisory.filtered_findings(ChannelSelection::All).size(), 2U);
}

}  // namespace
}  // namespace kelm::model::analysis

/*
 * Pins the exact JSON text of findings and analysis statistics, including key order, the treatment
 * of absent values and number formatting, and checks the finding built for a stale vanilla
 * fallback. The tests compare whole dumps, so adding, renaming or moving a key in a writer fails
 * here.
 */
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "kelm/model/analysis/check_result.h"
#include "kelm/model/analysis/finding.h"
#include "kelm/model/analysis/stale_vanilla_fallback.h"

namespace kelm::model::analysis {
namespace {

// ordered_json keeps keys in the order they were written; plain json would sort them by name and
// hide a change of order.
std::string dump(const Finding& finding) { return nlohmann::ordered_json(finding).dump(); }

TEST(FindingJson, FullFindingKeepsKeyOrder) {
  Finding f;
  f.rule_id = "missing-localisation";
  f.severity = Severity::Warning;
  f.channel = FindingChannel::Advisory;
  f.message = "no text for key";
  f.mod_id = "1234";
  f.path = "events/a.txt";
  f.source_file = "/mods/x/events/a.txt";
  f.evidence = "key=abc";
  f.line = 3;
  f.column = 7;
  // Widened to double, 0.95F is about 0.94999999, so the expected 0.95 shows that the short float
  // text is written.
  f.confidence = 0.95F;
  EXPECT_EQ(dump(f),
            R"({"rule_id":"missing-localisation","severity":"Warning","channel":"Advisory",)"
            R"("message":"no text for key","mod_id":"1234","path":"events/a.txt",)"
            R"("source_file":"/mods/x/events/a.txt","evidence":"key=abc","line":3,"column":7,)"
            R"("confidence":0.95})");
}

TEST(FindingJson, AbsentFieldsAreNullExceptSourceFileWhichIsLeftOut) {
  Finding f;
  // Only the rule and message are set, so the dump also pins the defaults Error and Strict. A
  // reader can rely on the null keys being present but must allow for source_file missing.
  f.rule_id = "r";
  f.message = "m";
  EXPECT_EQ(dump(f),
            R"({"rule_id":"r","severity":"Error","channel":"Strict","message":"m","mod_id":null,)"
            R"("path":null,"evidence":null,"line":null,"column":null,"confidence":null})");
}

TEST(FindingJson, ConfidenceTexts) {
  struct Case {
    float confidence;
    const char* expected;
  };
  // JSON has no NaN or infinity, so these become null and look the same as an absent confidence.
  // Whole numbers keep their fraction, as in "1.0".
  const Case cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
      {0.1F, "0.1"},
      {1.0F, "1.0"},
      {0.0F, "0.0"},
  };
  for (const Case& c : cases) {
    Finding f;
    f.confidence = c.confidence;
    const auto json = nlohmann::ordered_json(f);
    EXPECT_EQ(json["confidence"].dump(), c.expected) << c.confidence;
  }
}

TEST(FindingJson, SourceFileThatIsNotUtf8Fails) {
  Finding f;
  // The byte 0xFF cannot occur in valid UTF-8. The conversion itself throws, before any text is
  // dumped.
  f.source_file = std::filesystem::path("/mods/\xFFname.txt");
  try {
    (void)nlohmann::ordered_json(f);
    FAIL() << "a path that is not UTF-8 was written";
  } catch (const InvalidUtf8Path& error) {
    EXPECT_STREQ(error.what(), "path contains invalid UTF-8 characters");
  }
}

TEST(AnalysisMetaJson, KeyOrder) {
  AnalysisMeta meta;
  // The counts run from 1 to 13 without repeats, so two swapped fields would show. The
  // localisation and csv groups are left unset and must still be written, with zeros.
  meta.text_documents = 1;
  meta.parsed_files = 2;
  meta.parse_errors = 3;
  meta.parse_stats.clausewitz_mainline = {4, 5, 6};
  meta.parse_stats.json = {7, 8, 9};
  meta.scopes = 10;
  meta.symbol_definitions = 11;
  meta.symbol_references = 12;
  meta.alias_usages = 13;
  EXPECT_EQ(
      nlohmann::ordered_json(meta).dump(),
      R"({"text_documents":1,"parsed_files":2,"parse_errors":3,"parse_stats":{)"
      R"("clausewitz_mainline":{"documents":4,"parse_failed_documents":5,"parse_issue_count":6},)"
      R"("localisation":{"documents":0,"parse_failed_documents":0,"parse_issue_count":0},)"
      R"("csv":{"documents":0,"parse_failed_documents":0,"parse_issue_count":0},)"
      R"("json":{"documents":7,"parse_failed_documents":8,"parse_issue_count":9}},)"
      R"("scopes":10,"symbol_definitions":11,"symbol_references":12,"alias_usages":13})");
}

TEST(StaleVanillaFallback, BuildsTheFinding) {
  // Here 12 is the line and 5 the column. The rationale contains spaces and ends the evidence, so
  // the evidence cannot be split into pairs on spaces alone.
  const Finding f = stale_vanilla_fallback_finding("my_mod", "decisions/a.txt",
                                                   semantic::SymbolKind::Decision, "form_x", 12,
                                                   5, kStaleVanillaFallbackRationale);
  EXPECT_EQ(dump(f),
            R"({"rule_id":"stale-vanilla-fallback","severity":"Error","channel":"Strict",)"
            R"("message":"stale vanilla fallback: decision form_x","mod_id":"my_mod",)"
            R"("path":"decisions/a.txt","evidence":"reference_kind=decision reference_name=form_x )"
            R"(rationale=resolves to vanilla symbol; would break if vanilla file is removed",)"
            R"("line":12,"column":5,"confidence":0.95})");
}

}  // namespace
}  // namespace kelm::model::analysis

/*
 * Pins the JSON form of a merge report and the sort order of handler decisions. An empty report
 * and one with every record filled are serialized and compared with stored golden texts, which
 * fixes key order, indentation and the treatment of absent values. Smaller tests cover the base
 * snapshot's shapes, the error returned for text that cannot be written as JSON, and the
 * comparison of handler records.
 */
#include "kelm/merge/analyze/merge_report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

#include "testing/build_paths.h"
#include "testing/temp_dir.h"

namespace kelm::model::merge {
namespace {

// Returns the stored file's text, which the callers compare exactly, so even a change of
// whitespace or key order in the output fails.
std::string report_golden(std::string_view name) {
  return kelm::testing::slurp(kelm::testing::fixtures_dir() / "merge_records" / name);
}

const std::string kIdeas = "common/ideas/00_basic_ideas.txt";

// Has to stay in step with report_every_record.json: a value changed here changes the expected
// text. Optional members appear both set and unset, as in the two handler decisions and the two
// conflict leaves, so both forms are covered.
MergeReport report_with_every_record() {
  MergeReport r;
  r.status = MergeReportStatus::PartialSuccess;
  r.execution = MergeExecutionAttestation{};  // disabled base snapshot
  r.input = kelm::merge::product_input::ProductInputAttestation{"2.0.0", "steam-workshop-acf-v1", "blake3", "ab12", 2};
  r.cache_source = "process";
  r.fatal_reason = "none really";
  r.manual_conflict_count = 1;
  // The largest 64-bit value, 18446744073709551615, has to come out digit for digit; passing
  // through a double would round it.
  r.validation.fatal_errors = std::numeric_limits<std::uint64_t>::max();
  r.renames = {{"ideas", "trade_ideas", "trade_ideas_2917316735", "2917316735"}};
  r.conflict_resolutions = {{kIdeas,
                             "both mods change the same modifier",
                             DeferredUnitReason::NeedsUserChoice,
                             std::nullopt,
                             {{"trade_ideas/bonus", "global_trade_power", "c-1", std::nullopt, {{"a", "1.0", 1}}},
                              {"trade_ideas", "start", "c-2", ConflictKind::SchemaCardinalityViolation, {}}}}};
  r.handler_resolutions = {{kIdeas, "kept_existing", std::nullopt, std::nullopt},
                           {"events/a.txt", "prefer_mod", "config", "user choice"}};
  r.dep_misuse = {{"a", "Mod A", "b", "Mod B", {0, 3}}};
  r.version_mismatch = {{"version_mismatch", analysis::Severity::Info, "a", "Mod A", "1.35.*", "1.36.2",
                         "mod targets older game version, may have stale references"}};
  r.stale_vanilla_targets = {
      {"a", "1.0", kIdeas, "remove_block", {"trade_ideas"}, std::nullopt, "the base game has no such block"}};
  r.warnings = {"one warning"};
  r.source_repairs = {{"events/a.txt", "a", "events/a.txt", 4, 2,
                       {document::SourceRepairEdit::InsertedClosingBrace, document::SourceRepairEvidence::NothingLost}}};
  r.isolated_definitions = {{"events/a.txt", "a", "events/a.txt", 9, 1, {"a.1", 12, {}, std::nullopt}}};
  r.dep_overrides_applied = {{"a", "b", project::DepOverrideSource::Cli}};
  r.playset_fingerprint = "fp-1";
  // Provenance and merge trace are both keyed by the parsed game path and then by definition key,
  // so they share this one value.
  const auto ideas = game_path::GamePathBuf::parse(kIdeas).value();
  r.definition_provenance[ideas]["trade_ideas"] = {"b", "a"};
  r.provenance_mod_names = {{"b", "Mod B"}, {"a", "Mod A"}};
  r.merge_trace[ideas]["trade_ideas"] = {{{"a", 1, 0}}, MergeTracePolicy::Overlay, MergeTraceDecision::Adopted};
  return r;
}

TEST(MergeReportJson, NothingOptionalLeavesTheOmittableKeysOut) {
  const std::string text = merge_report_json_text(MergeReport{}).value();
  EXPECT_EQ(text, report_golden("report_nothing_optional.json"));
  // Besides the golden text, this requires manual_conflict_count to follow status directly, so no
  // optional key may be written between them, not even as null.
  EXPECT_NE(text.find("\"status\": \"ready\",\n  \"manual_conflict_count\""), std::string::npos);
}

// Keys in order, `null` for an absent stale target key, no `kind` on a deferred unit or leaf
// without one, a handler decision with only `path` and `action`, a disabled base snapshot as
// {"mode": "disabled"}.
TEST(MergeReportJson, EveryRecordInItsShape) {
  EXPECT_EQ(merge_report_json_text(report_with_every_record()).value(), report_golden("report_every_record.json"));
}

TEST(MergeReportJson, BaseSnapshotShapes) {
  using Mode = MergeReportBaseSnapshot::Mode;
  const struct {
    MergeReportBaseSnapshot snapshot;
    std::string json;
  } cases[] = {
      {{Mode::Disabled, ""}, R"({"mode":"disabled"})"},
      {{Mode::Resolved, "sha256:00ff"}, R"({"mode":"resolved","identity":"sha256:00ff"})"},
      {{Mode::Unavailable, ""}, R"({"mode":"unavailable"})"},
  };
  // ordered_json keeps insertion order, so comparing the compact dump also checks that mode comes
  // before identity. Only the resolved row writes an identity; the other two leave the key out.
  for (const auto& c : cases) EXPECT_EQ(nlohmann::ordered_json(c.snapshot).dump(), c.json);
}

// In UTF-8 the byte E9 opens a three-byte sequence, but here the string ends right after it. The
// failure must come back as an error value that names the encoding, not escape as an exception.
TEST(MergeReportJson, WarningThatIsNotUtf8FailsToSerialize) {
  MergeReport report;
  report.warnings = {"caf\xE9"};
  const auto text = merge_report_json_text(report);
  ASSERT_FALSE(text.has_value());
  EXPECT_NE(text.error().find("UTF-8"), std::string::npos);
}

}  // namespace
}  // namespace kelm::model::merge

namespace kelm::model::merge {
namespace {

// Each row differs from the one before in the first field that decides. An absent value sorts
// before an empty one, and an empty one before "z". The fourth row follows the third although its
// rationale is absent, because its source is present and source is compared first.
TEST(HandlerResolutionOrder, PathActionSourceRationaleWithAbsentFirst) {
  const HandlerResolutionRecord ordered[] = {
      {"a", "keep", std::nullopt, std::nullopt}, {"a", "keep", std::nullopt, ""},  {"a", "keep", std::nullopt, "z"},
      {"a", "keep", "", std::nullopt},           {"a", "keep", "mod", "a"},          {"a", "prefer", std::nullopt, std::nullopt},
      {"b", "keep", std::nullopt, std::nullopt},
  };
  // Strict less-than between neighbours also rules out two rows comparing as equal, for example an
  // absent and an empty rationale.
  for (std::size_t i = 1; i < std::size(ordered); ++i) EXPECT_LT(ordered[i - 1], ordered[i]) << i;
}

}  // namespace
}  // namespace kelm::model::merge

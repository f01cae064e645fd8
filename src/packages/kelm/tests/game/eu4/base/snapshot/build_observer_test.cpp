/*
 * Checks how the build observer runs stages, reports them and collects them into a profile, and
 * how that profile is written as JSON. A stage is a callback that fills a counter map and returns
 * a result; the observer passes the result back and keeps the name, times and counts. Output goes
 * to stderr or nowhere depending on the factory used, while recording happens in both cases.
 * finish() takes the observer by move, so it comes last.
 */
#include "kelm/game/eu4/base/snapshot/build_observer.h"

#include <gtest/gtest.h>

#include <expected>

#include "kelm/game/eu4/base/snapshot/build_profile_json.h"

namespace kelm::game::eu4::base::snapshot {
namespace {

using Events = std::vector<std::pair<std::string, BaseBuildStageEvent>>;

// The listener holds a reference, so `events` must outlive the observer. The stage name arrives as
// a view and is copied into a string before it is stored.
BaseBuildStageListener recorder(Events& events) {
  return [&events](std::string_view stage, BaseBuildStageEvent e) { events.emplace_back(std::string(stage), e); };
}

std::string run_printing(const std::function<void(BaseBuildObserver&)>& stages) {
  ::testing::internal::CaptureStderr();
  // Capturing starts before the observer exists, so nothing it prints can escape the comparison.
  auto observer = BaseBuildObserver::stderr("eu4");
  stages(observer);
  return ::testing::internal::GetCapturedStderr();
}

// Elapsed times vary; lines are compared with them replaced by "N".
std::string mask_elapsed(std::string text) {
  const std::string key = "elapsed_ms=";
  for (auto pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos)) {
    // Moving past the key first makes the next search start after this match, so the loop ends.
    // For example, "elapsed_ms=12 a=1" becomes "elapsed_ms=N a=1".
    pos += key.size();
    auto end = pos;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    text.replace(pos, end - pos, "N");
  }
  return text;
}

TEST(BuildObserver, StageLines) {
  const std::string out = run_printing([](BaseBuildObserver& o) {
    (void)o.run_stage("empty", [](StageCounts&) -> std::expected<int, std::string> { return 1; });
    (void)o.run_stage("counted", [](StageCounts& k) -> std::expected<int, std::string> {
      // The counters are inserted out of order on purpose. They print in byte order, where digits
      // come before capitals and capitals before small letters: 9lives, Zeta, a, b.
      k["b"] = 2;
      k["a"] = 7;
      k["a"] = 1;  // a second insert replaces
      k["Zeta"] = 3;
      k["9lives"] = 4;
      return 1;
    });
    (void)o.run_stage("broken", [](StageCounts& k) -> std::expected<int, std::string> {
      // A failed stage's line carries the error in place of the counts, so `before=1` must not
      // appear in the output.
      k["before"] = 1;
      return std::unexpected(std::string("it broke"));
    });
  });
  EXPECT_EQ(mask_elapsed(out),
            "[data build] empty: start\n"
            "[data build] empty: done elapsed_ms=N\n"
            "[data build] counted: start\n"
            "[data build] counted: done elapsed_ms=N 9lives=4 Zeta=3 a=1 b=2\n"
            "[data build] broken: start\n"
            "[data build] broken: failed elapsed_ms=N error=it broke\n");
}

TEST(BuildObserver, FailedStageIsRecordedAndReturned) {
  Events events;
  auto observer = BaseBuildObserver::silent("eu4").with_stage_listener(recorder(events));
  auto r = observer.run_stage("parse", [](StageCounts& k) -> std::expected<int, std::string> {
    k["partial"] = 3;
    return std::unexpected(std::string("bad"));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "bad");
  // Finished is sent for a failed stage as well, so a listener cannot take it to mean success.
  EXPECT_EQ(events, (Events{{"parse", BaseBuildStageEvent::Started}, {"parse", BaseBuildStageEvent::Finished}}));
  const BaseBuildProfile profile = std::move(observer).finish();
  ASSERT_EQ(profile.stages.size(), 1u);
  EXPECT_EQ(profile.stages[0].name, "parse");
  // Counts set before the failure are kept in the profile.
  EXPECT_EQ(profile.stages[0].counts, (StageCounts{{"partial", 3}}));
  // Equality is allowed because a short stage can start and finish within one clock tick.
  EXPECT_LE(profile.stages[0].started_at, profile.stages[0].finished_at);
  EXPECT_LE(profile.started_at, profile.finished_at);
}

TEST(BuildObserver, SilentObserverPrintsNothingButRecords) {
  ::testing::internal::CaptureStderr();
  auto observer = BaseBuildObserver::silent("eu4");
  (void)observer.run_stage("a", [](StageCounts&) -> std::expected<int, std::string> { return 0; });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(std::move(observer).finish().stages.size(), 1u);
}

TEST(BuildObserver, SecondListenerReplacesTheFirst) {
  Events first;
  Events second;
  // Listeners are replaced, not chained: the second gets both the Started and the Finished event,
  // the first gets nothing.
  auto observer = BaseBuildObserver::silent("eu4").with_stage_listener(recorder(first)).with_stage_listener(
      recorder(second));
  (void)observer.run_stage("s", [](StageCounts&) -> std::expected<int, std::string> { return 0; });
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second.size(), 2u);
}

TEST(BuildObserver, EncodedSizeLastValueWins) {
  auto observer = BaseBuildObserver::silent("eu4");
  observer.set_encoded_size_bytes(10);
  observer.set_encoded_size_bytes(20);
  const auto profile = std::move(observer).finish();
  EXPECT_EQ(profile.encoded_size_bytes, 20u);
  // The size is held both as a field and as a counter, and the two must agree after a repeated
  // set.
  EXPECT_EQ(profile.counts.at("encoded_size_bytes"), 20u);
}

TEST(BuildObserver, CounterNamesAndFormatting) {
  // Capitals become small letters, and the space and the hyphen each become an underscore.
  EXPECT_EQ(sanitize_counter_name("Localisation UI-1"), "localisation_ui_1");
  // The two bytes of this one non-ASCII character give a single underscore, not two.
  EXPECT_EQ(sanitize_counter_name("caf\xC3\xA9"), "caf_");
  EXPECT_EQ(sanitize_counter_name("inventory_documents"), "inventory_documents");
  EXPECT_EQ(format_stage_counts({}), "");
  EXPECT_EQ(format_stage_counts({{"b", 2}, {"a", 1}}), "a=1 b=2");
}

TEST(BuildProfileJson, KeysInOrderAndEmptyPartsLeftOut) {
  BaseBuildProfile p;
  p.game = "eu4";
  p.game_version = "1.36.2";
  p.started_at = 1;
  p.finished_at = 2;
  p.total_elapsed_ms = 3;
  p.stages.push_back({"detect_version", 4, 5, 1, {{"version_length", 6}}});
  // A stage without counters is written without a "counts" key, as the expected text shows.
  p.stages.push_back({"quiet", 6, 6, 0, {}});
  p.counts = {{"document_count", 2}};
  // The three numbers are documents, failed documents and issues, in that order. The families left
  // at zero are still written out.
  p.parse_stats.clausewitz = {1, 0, 2};
  // The comparison is exact, so key order, two-space indents and the missing final newline all
  // matter. "encoded_sections" is absent while the list is empty, whereas zero numbers are kept.
  const std::string expected = R"({
  "game": "eu4",
  "game_version": "1.36.2",
  "started_at": 1,
  "finished_at": 2,
  "total_elapsed_ms": 3,
  "stages": [
    {
      "name": "detect_version",
      "started_at": 4,
      "finished_at": 5,
      "elapsed_ms": 1,
      "counts": {
        "version_length": 6
      }
    },
    {
      "name": "quiet",
      "started_at": 6,
      "finished_at": 6,
      "elapsed_ms": 0
    }
  ],
  "counts": {
    "document_count": 2
  },
  "encoded_size_bytes": 0,
  "inventory_file_count": 0,
  "document_count": 0,
  "parse_stats": {
    "clausewitz_mainline": {
      "documents": 1,
      "parse_failed_documents": 0,
      "parse_issue_count": 2
    },
    "localisation": {
      "documents": 0,
      "parse_failed_documents": 0,
      "parse_issue_count": 0
    },
    "csv": {
      "documents": 0,
      "parse_failed_documents": 0,
      "parse_issue_count": 0
    },
    "json": {
      "documents": 0,
      "parse_failed_documents": 0,
      "parse_issue_count": 0
    }
  }
})";
  EXPECT_EQ(build_profile_json(p), expected);
  // One section is enough to make the key appear.
  p.encoded_sections.push_back({"metadata", 1, 100, 50, std::string(64, 'a')});
  const std::string with_sections = build_profile_json(p);
  EXPECT_NE(with_sections.find("\"encoded_sections\": [\n    {\n      \"name\": \"metadata\",\n      \"elapsed_ms\": 1,"),
            std::string::npos)
      << with_sections;
}

}  // namespace
}  // namespace kelm::game::eu4::base::snapshot
